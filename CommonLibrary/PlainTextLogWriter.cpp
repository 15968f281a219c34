/*
 * Formats records as text lines and starts a new file when the current one is full. Write does the
 * formatting before it takes lock_, then closes a full file, opens a fresh one if none is open,
 * and counts the record once it is written.
 */
#include "CommonLibrary/PlainTextLogWriter.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/SimpleLogMessage.h"
#include "CommonLibrary/TimeText.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"

namespace {

constexpr size_t kMaxLine = 4095;

std::string OneLine(const char* text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    return line;
}

}  // namespace

std::string PlainTextLogWriter::FormatLine(const SimpleLogMessage& record, int32_t offsetSeconds) {
    const std::string when = FormatLogTimestamp(record.GetTimeStampInUTCEpoch(), offsetSeconds);
    std::string line = plat::Format("%d\t%s\t%f\t0x%.8x\t%s", record.GetType(), when.c_str(),
                                    record.GetTimeElapsedSinceFirstLog(), record.GetThreadID(),
                                    OneLine(record.GetMessage()).c_str());
    // The cut comes before Write adds CR LF, so a long record still ends its line properly.
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    return line;
}

bool PlainTextLogWriter::Write(const SimpleLogMessage* record) {
    CHECK_POINTER(record, false);
    const std::string line = FormatLine(*record, WallClockTime::ComputeTzOffsetSeconds()) + "\r\n";
    plat::MutexLock guard(lock_);
    // With a maximum of 3, the fourth record finds entryCount_ at 3 and closes the file; OpenFile
    // then resets the count, and the record becomes entry 1. The header is not counted.
    if (maxEntries_ > 0 && entryCount_ >= maxEntries_) CloseLocked();
    if (!IsOpen() && !OpenFile()) return false;
    if (!WriteBytesLocked(line)) return false;
    ++entryCount_;
    return true;
}

void PlainTextLogWriter::WriteHeader() {
    plat::MutexLock guard(lock_);
    WriteBytesLocked(std::string(kHeader) + "\r\n");
}
