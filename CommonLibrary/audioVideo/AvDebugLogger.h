#pragma once
#include <cstdarg>
#include <fstream>
#include <memory>
#include <string>

#include "platform/sync/mutex.h"

// The media library's process-wide timing log. Each message becomes one line
//   [<s since first message>, <wall-clock epoch s>, PO=<s the previous call took>]<13-char level> <text>
// in <base>.txt, or, with rotation, in <base>-accumulating.txt, which becomes
// <base>-prior.txt after maxEntriesPerFile lines. A wall clock that stepped
// back since the previous message is marked by a line of its own. Off (no
// file) until enableLoggingToFile; every thread may log.
class AvDebugLogger {
public:
    // Levels 0..7 ("Lowest" .. "Highest").
    enum Level { kLowest = 0, kDetailedTrace, kMedTrace, kCoarseTrace, kInfo, kWarning, kSevere, kHighest };
    // Wall-clock source in epoch seconds; tests replace it to step the clock.
    using WallClockSource = double (*)();

    // The single instance, made on first use (safe from any thread), never deleted.
    static AvDebugLogger* getInstance();

    // Truncates and opens the file for basePath; maxEntriesPerFile 0 keeps
    // one file. False when the file could not be opened (nothing is written
    // until a later enable succeeds).
    bool enableLoggingToFile(const std::string& basePath, unsigned maxEntriesPerFile);
    void disableLoggingToFile();
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logV(int level, const char* format, va_list args);
    // The 13-character name of a level; levels outside 0..7 clamp to the ends.
    static const char* getLevelName(int level);

    void setWallClockSource(WallClockSource source);

    AvDebugLogger(const AvDebugLogger&) = delete;
    AvDebugLogger& operator=(const AvDebugLogger&) = delete;

private:
    AvDebugLogger();
    void closeFileLocked();
    void rotateLocked();

    plat::Mutex mutex_;
    std::string basePath_;
    unsigned maxEntriesPerFile_ = 0;
    unsigned entriesInFile_ = 0;
    std::unique_ptr<std::ofstream> file_;
    double firstMessageTime_ = -1.0;
    double previousOverhead_ = 0.0;
    double lastWallClockTime_ = 0.0;
    int minimumLevel_ = 0;
    WallClockSource wallClock_;
};
