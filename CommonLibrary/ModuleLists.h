#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The records of the process list object: processes, each with the modules
// (the program and the shared libraries) it has loaded.

class CModuleInstance {
public:
    // handle: the module's load address, or for a process record its id.
    CModuleInstance(std::string fileName, uint64_t handle);
    virtual ~CModuleInstance();

    const std::string& GetFileName() const { return fileName_; }
    uint64_t GetHandle() const { return handle_; }

private:
    std::string fileName_;
    uint64_t handle_;
};

// Owns its modules and deletes them when destroyed.
class CModuleList {
public:
    CModuleList() = default;
    virtual ~CModuleList();
    CModuleList(const CModuleList&) = delete;
    CModuleList& operator=(const CModuleList&) = delete;

    // Takes ownership; a null module is ignored.
    void Add(std::unique_ptr<CModuleInstance> module);
    size_t GetCount() const { return modules_.size(); }
    // Null past the end.
    CModuleInstance* GetModule(size_t index) const;
    void ReleaseAll();

private:
    std::vector<std::unique_ptr<CModuleInstance>> modules_;
};

class CElements : public CModuleList {
public:
    ~CElements() override;
};

// The modules of one process.
class CLoadedModules : public CElements {
public:
    explicit CLoadedModules(uint32_t processId) : processId_(processId) {}
    ~CLoadedModules() override;
    uint32_t GetProcessId() const { return processId_; }

private:
    uint32_t processId_;
};

// One process: its program's name and id, and its modules.
class CExeModuleInstance : public CModuleInstance {
public:
    CExeModuleInstance(std::string programName, uint32_t processId);
    ~CExeModuleInstance() override;

    uint32_t GetProcessId() const { return processId_; }
    CLoadedModules* GetLoadedModules() { return &modules_; }

private:
    uint32_t processId_;
    CLoadedModules modules_;
};

// The processes; every module in it is a CExeModuleInstance.
class CRunningProcesses : public CElements {
public:
    ~CRunningProcesses() override;
    CExeModuleInstance* GetProcess(size_t index) const;
};
