/*
 * Copies the platform's process list into records and counts the records by program name; each
 * count takes a fresh list.
 */
#include "CommonLibrary/RunningProcesses.h"

#include "platform/proc/process.h"

void ListRunningProcesses(std::vector<ProcessRecord>& out) {
    const std::string host = plat::proc::HostName();
    for (const plat::proc::ProcessInfo& info : plat::proc::ListProcesses()) {
        ProcessRecord record;
        // An empty value from the platform leaves the record's "unknown" in place.
        if (!info.name.empty()) record.name = info.name;
        if (!host.empty()) record.domain = host;
        if (!info.user.empty()) record.user = info.user;
        record.processId = static_cast<uint32_t>(info.pid);
        out.push_back(std::move(record));
    }
}

int CountRunningProcesses(const std::string& name, bool substring) {
    std::vector<ProcessRecord> processes;
    ListRunningProcesses(processes);
    int count = 0;
    for (const ProcessRecord& record : processes) {
        // Processes without a readable name are compared as "unknown".
        const bool match = substring ? record.name.find(name) != std::string::npos : record.name == name;
        if (match) ++count;
    }
    return count;
}

