#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One running process.
struct ProcessRecord {
    // The program's file name; "unknown" when it cannot be read.
    std::string name = "unknown";
    // The host the account belongs to; "unknown" when it cannot be read.
    std::string domain = "unknown";
    // The account that runs the process; "unknown" when it cannot be looked up.
    std::string user = "unknown";
    uint32_t processId = 0;
};

// Appends one record per running process this account can read.
void ListRunningProcesses(std::vector<ProcessRecord>& out);
// The running processes whose name equals name, or contains it when
// substring is set; case-sensitive.
int CountRunningProcesses(const std::string& name, bool substring);
