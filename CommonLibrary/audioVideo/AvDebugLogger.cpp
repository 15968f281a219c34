/*
 * Writes time-stamped lines to a text file that several threads share. A call to log passes its
 * arguments to logV, which formats and writes under one mutex and rotates the file once its line
 * count passes the limit. Enabling, disabling and changing the clock take the same mutex, and the
 * methods ending in Locked need it already held.
 */
#include "CommonLibrary/audioVideo/AvDebugLogger.h"

#include <cstdio>
#include <new>

#include "CommonLibrary/StopWatch.h"
#include "platform/fmt/c_format.h"
#include "platform/time/clock.h"

namespace {

double SystemWallClock() {
    const plat::UtcTime now = plat::UtcNow();
    return static_cast<double>(now.seconds) + now.microseconds / 1e6;
}

// Indexed by Level, so the order must match the enum; the padding keeps the message column
// aligned.
constexpr const char* kLevelNames[] = {"Lowest       ", "DetailedTrace", "MedTrace     ", "CoarseTrace  ",
                                       "Info         ", "Warning      ", "Severe       ", "Highest      "};

}  // namespace

AvDebugLogger::AvDebugLogger() : wallClock_(&SystemWallClock) {}

AvDebugLogger* AvDebugLogger::getInstance() {
    static AvDebugLogger* const instance = new AvDebugLogger();
    return instance;
}

const char* AvDebugLogger::getLevelName(int level) {
    if (level < kLowest) level = kLowest;
    if (level > kHighest) level = kHighest;
    return kLevelNames[level];
}

void AvDebugLogger::setWallClockSource(WallClockSource source) {
    plat::MutexLock lock(mutex_);
    wallClock_ = source ? source : &SystemWallClock;
}

bool AvDebugLogger::enableLoggingToFile(const std::string& basePath, unsigned maxEntriesPerFile) {
    plat::MutexLock lock(mutex_);
    basePath_ = basePath;
    maxEntriesPerFile_ = maxEntriesPerFile;
    entriesInFile_ = 0;
    closeFileLocked();
    file_.reset(new (std::nothrow) std::ofstream());
    if (!file_) return false;
    const std::string path = basePath + (maxEntriesPerFile == 0 ? ".txt" : "-accumulating.txt");
    file_->open(path, std::ios::out | std::ios::trunc);
    return file_->is_open();
}

void AvDebugLogger::disableLoggingToFile() {
    plat::MutexLock lock(mutex_);
    closeFileLocked();
}

// Without a file this does nothing, so disabling twice is harmless.
void AvDebugLogger::closeFileLocked() {
    if (file_) file_->close();
    file_.reset();
}

void AvDebugLogger::rotateLocked() {
    file_->close();
    const std::string prior = basePath_ + "-prior.txt";
    const std::string accumulating = basePath_ + "-accumulating.txt";
    // The old prior file goes first because whether std::rename replaces an existing target
    // depends on the platform.
    std::remove(prior.c_str());
    std::rename(accumulating.c_str(), prior.c_str());
    file_->clear();
    file_->open(accumulating, std::ios::out | std::ios::trunc);
    entriesInFile_ = 0;
}

void AvDebugLogger::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(level, format, args);
    va_end(args);
}

void AvDebugLogger::logV(int level, const char* format, va_list args) {
    StopWatch watch;
    // Started before the lock is taken, so the measured overhead includes waiting for other
    // threads.
    watch.Start();
    plat::MutexLock lock(mutex_);
    if (level >= minimumLevel_) {
        double t = static_cast<double>(plat::PerformanceCounter()) / static_cast<double>(plat::PerformanceFrequency());
        const double now = wallClock_();
        const bool fileOpen = file_ && file_->is_open();
        if (now < lastWallClockTime_ && fileOpen)
            *file_ << "**************************** TIME JUMP ERROR!!!!!!!!!!!" << std::endl;
        lastWallClockTime_ = now;
        // The first message sets time zero even when no file is open, and enabling a file later
        // does not reset it.
        if (firstMessageTime_ < 0.0) firstMessageTime_ = t;
        t -= firstMessageTime_;

        char text[1000];
        // Text beyond 999 characters is cut off.
        std::vsnprintf(text, sizeof text, format ? format : "", args);
        if (fileOpen) {
            *file_ << plat::Format("[%.5f, %.5f, PO=%.5f]", t, now, previousOverhead_) << getLevelName(level) << ' '
                   << text << std::endl;
            ++entriesInFile_;
            if (maxEntriesPerFile_ != 0 && entriesInFile_ > maxEntriesPerFile_) rotateLocked();
        }
    }
    watch.Stop();
    previousOverhead_ = watch.GetElapsedSeconds();
}
