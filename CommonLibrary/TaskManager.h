#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/ModuleLists.h"

// Fills a process list through one system interface.
class CLibHandler {
public:
    explicit CLibHandler(CRunningProcesses* processes) : processes_(processes) {}
    virtual ~CLibHandler();
    CLibHandler(const CLibHandler&) = delete;
    CLibHandler& operator=(const CLibHandler&) = delete;

    // Fills the module list of one process record.
    virtual bool PopulateModules(CExeModuleInstance* process) = 0;
    // Replaces the list's content with the running processes and their modules.
    virtual bool PopulateProcesses() = 0;

protected:
    CRunningProcesses* processes_;
};

// The process file system: processes from /proc, modules from each
// process's memory map. Processes this account cannot read are left out.
class CProcFsHandler : public CLibHandler {
public:
    using CLibHandler::CLibHandler;
    bool PopulateModules(CExeModuleInstance* process) override;
    bool PopulateProcesses() override;
};

// The process list object. It is built at start-up with the one interface
// this system offers and holds nothing until Populate is called.
class CTaskManager {
public:
    CTaskManager();
    ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // Reads the running processes and their modules; false without a handler.
    bool Populate();
    CRunningProcesses* GetProcessList() const { return processes_.get(); }
    CLibHandler* GetHandler() const { return handler_.get(); }
    // Processes (as last populated) whose program name contains text.
    int CountProcessesContaining(const std::string& text) const;

private:
    std::unique_ptr<CRunningProcesses> processes_;
    std::unique_ptr<CLibHandler> handler_;
};
