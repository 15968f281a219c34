/*
 * Takes a snapshot of the running processes and the files mapped into them. CTaskManager owns the
 * list and the handler, and the handler fills that list through a plain pointer. Populate empties
 * the list, adds a record for each listed process and reads its modules from /proc.
 * CountProcessesContaining looks at the last snapshot and does not refresh it.
 */
#include "CommonLibrary/TaskManager.h"

#include <cstdio>
#include <fstream>
#include <set>

#include "platform/proc/process.h"

CLibHandler::~CLibHandler() = default;

bool CProcFsHandler::PopulateModules(CExeModuleInstance* process) {
    if (!process) return false;
    // Each line of the map: address range, permissions, offset, device,
    // inode, path. A file mapped several times is one module, listed at its
    // lowest address.
    std::ifstream maps("/proc/" + std::to_string(process->GetProcessId()) + "/maps");
    // Returns before ReleaseAll, so a map that cannot be opened leaves the module list as it was.
    if (!maps) return false;
    CLoadedModules* modules = process->GetLoadedModules();
    modules->ReleaseAll();
    std::set<std::string> seen;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        // Mappings without a file, such as the heap or anonymous memory, have no slash and are
        // skipped.
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        if (!seen.insert(path).second) continue;
        unsigned long long start = 0;
        // Parsing stops at the dash of the address range: "7f10a000-7f10b000" gives 0x7f10a000.
        std::sscanf(line.c_str(), "%llx", &start);
        modules->Add(std::make_unique<CModuleInstance>(std::move(path), start));
    }
    return true;
}

bool CProcFsHandler::PopulateProcesses() {
    if (!processes_) return false;
    processes_->ReleaseAll();
    for (const plat::proc::ProcessInfo& info : plat::proc::ListProcesses()) {
        auto process = std::make_unique<CExeModuleInstance>(info.name, static_cast<uint32_t>(info.pid));
        // The result is not used: a process whose map cannot be opened is still added to the list.
        PopulateModules(process.get());
        processes_->Add(std::move(process));
    }
    return true;
}

// processes_ is declared before handler_ and so is built first; with the declarations swapped, the
// handler would be given a null list.
CTaskManager::CTaskManager()
    : processes_(std::make_unique<CRunningProcesses>()),
      handler_(std::make_unique<CProcFsHandler>(processes_.get())) {}

CTaskManager::~CTaskManager() {
    // The handler points into the list: it goes first.
    handler_.reset();
    processes_.reset();
}

bool CTaskManager::Populate() { return handler_ && handler_->PopulateProcesses(); }

int CTaskManager::CountProcessesContaining(const std::string& text) const {
    int count = 0;
    for (size_t i = 0; i < processes_->GetCount(); ++i) {
        // The match is case-sensitive, and an empty text matches every process.
        if (processes_->GetProcess(i)->GetFileName().find(text) != std::string::npos) ++count;
    }
    return count;
}
