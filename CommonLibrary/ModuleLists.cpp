/*
 * Holds the ownership tree of the process list: a list owns its records, and a process record
 * contains the list of its own modules. Removing a process therefore also destroys its module
 * records, and pointers obtained from GetModule or GetProcess end with them.
 */
#include "CommonLibrary/ModuleLists.h"

CModuleInstance::CModuleInstance(std::string fileName, uint64_t handle)
    : fileName_(std::move(fileName)), handle_(handle) {}

CModuleInstance::~CModuleInstance() = default;

CModuleList::~CModuleList() = default;

void CModuleList::Add(std::unique_ptr<CModuleInstance> module) {
    if (module) modules_.push_back(std::move(module));
}

CModuleInstance* CModuleList::GetModule(size_t index) const {
    return index < modules_.size() ? modules_[index].get() : nullptr;
}

void CModuleList::ReleaseAll() { modules_.clear(); }

CElements::~CElements() = default;

CLoadedModules::~CLoadedModules() = default;

CExeModuleInstance::CExeModuleInstance(std::string programName, uint32_t processId)
    : CModuleInstance(std::move(programName), processId), processId_(processId), modules_(processId) {}

CExeModuleInstance::~CExeModuleInstance() = default;

CRunningProcesses::~CRunningProcesses() = default;

// The cast is unchecked and Add accepts other module records too, so callers must add only
// CExeModuleInstance objects here. Null stays null.
CExeModuleInstance* CRunningProcesses::GetProcess(size_t index) const {
    return static_cast<CExeModuleInstance*>(GetModule(index));
}
