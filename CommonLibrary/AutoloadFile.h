#pragma once
#include <string>

// vindrel_autoload.xml in the settings folder: the session day the player
// opens when it is started with "-autoload". The recorder and the startup
// manager write it just before they start the player; the player reads it.
// Root element "vindrel_autoload" with, in this order, rootpath (the job
// folder: root + job), location (the job), year, month and day.
namespace autoloadfile {

inline constexpr const char* kFileName = "vindrel_autoload.xml";

struct Record {
    std::string rootPath;
    std::string location;
    int year = 0, month = 0, day = 0;
};

// The record for a job of a root folder (with or without a trailing separator).
Record ForJob(const std::string& root, const std::string& job, int year, int month, int day);
// The file in the settings folder; "" when there is no settings folder.
std::string DefaultPath();
// Replaces the file atomically; false when it could not be written whole.
bool Write(const std::string& path, const Record& record);
// Reads and checks the file: every field present, an absolute rootpath, a
// location that is a safe file-name part and a date that is a day. False
// with the reason otherwise (record unchanged).
bool Read(const std::string& path, Record* record, std::string* reason);

}  // namespace autoloadfile
