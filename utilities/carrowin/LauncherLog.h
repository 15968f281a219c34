#pragma once
#include <ostream>
#include <streambuf>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"

// The launcher's output: every line written to Stream() goes to the given
// stream (standard output) and, as one record, into the launcher's log
// "LauncherSystem__accumulating.log" in the suite's log folder
// (IAmLoggable::DefaultLogFolder). The log is complete once the object is
// gone.
class LauncherLog {
public:
    static constexpr const char* kObjectName = "LauncherSystem";

    explicit LauncherLog(std::ostream& echo);
    ~LauncherLog();
    LauncherLog(const LauncherLog&) = delete;
    LauncherLog& operator=(const LauncherLog&) = delete;

    std::ostream& Stream() { return stream_; }
    // The log file's folder; "" when no log could be opened.
    std::string Folder() { return log_.GetLogFolder(); }

private:
    class Lines : public std::streambuf {
    public:
        Lines(std::streambuf* echo, IAmLoggable* log) : echo_(echo), log_(log) {}
        void Flush();

    protected:
        int overflow(int c) override;
        int sync() override;

    private:
        std::streambuf* echo_;
        IAmLoggable* log_;
        std::string line_;
    };

    IAmLoggable log_{kObjectName};
    PlainTextLogWriter writer_;
    Lines lines_;
    std::ostream stream_;
};
