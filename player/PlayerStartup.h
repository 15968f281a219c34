#pragma once
#include <string>
#include <vector>

// What the player's command line and the recorder's autoload file ask of
// the start: plain C++, so the entry's choices are tested without a window.

// The two switches, each a whole argument (a path that merely contains
// "-autoload" selects nothing).
struct PlayerCommandLine {
    bool sealingMode = false;
    bool autoload = false;
};
PlayerCommandLine ParsePlayerCommandLine(const std::vector<std::string>& arguments);

// The session named by vindrel_autoload.xml in the settings folder, as the
// recorder writes it (root element vindrel_autoload with rootpath,
// location, year, month and day).
struct AutoloadSession {
    std::string rootPath;
    std::string location;
    int year = 0, month = 0, day = 0;
    // The day's annotation database: rootPath/Databases/<location>~YYYYMMDD.xml.
    std::string databasePath;
};

inline constexpr const char* kAutoloadFileName = "vindrel_autoload.xml";

// Reads the file, checks it and makes the session's folders (root,
// Databases, Recordings) and an empty database when there is none; an
// existing database is not touched, and nothing is ever written to the
// autoload file. False with the reason (for the caption and the log) when
// the file is missing, is not XML, lacks a field, names a location that is
// no safe file-name part, or a date that is no day; nothing is created then.
bool PrepareAutoloadSession(const std::string& autoloadFile, AutoloadSession* session, std::string* reason);
