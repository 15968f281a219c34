/*
 * Passes launcher output on to the echo stream character by character and gathers it into lines,
 * each of which becomes one log record.
 */
#include "utilities/carrowin/LauncherLog.h"

LauncherLog::LauncherLog(std::ostream& echo) : lines_(echo.rdbuf(), &log_), stream_(&lines_) {
    log_.StartLogging(kRecorderLogQueueDepth);
    log_.EnableLoggingToDisk(&writer_, std::string(), kRecorderLogEntriesPerFile);
}

// An unfinished last line has to be logged before the processing thread stops, and the writer is
// closed only after that.
LauncherLog::~LauncherLog() {
    lines_.Flush();
    log_.StopProcessingThread();
    writer_.Close();
}

// Lines sets up no buffer, so each character written arrives here. The line break ends the record
// and is not part of it.
int LauncherLog::Lines::overflow(int c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (echo_->sputc(static_cast<char>(c)) == traits_type::eof()) return traits_type::eof();
    if (c == '\n') {
        log_->Log(line_);
        line_.clear();
    } else {
        line_ += static_cast<char>(c);
    }
    return c;
}

int LauncherLog::Lines::sync() { return echo_->pubsync(); }

void LauncherLog::Lines::Flush() {
    if (!line_.empty()) log_->Log(line_);
    line_.clear();
    echo_->pubsync();
}
