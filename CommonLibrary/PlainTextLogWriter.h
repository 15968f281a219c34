#pragma once
#include <string>

#include "CommonLibrary/LogFileWriter.h"

// Writes each record as one tab-separated line ended by CR LF:
// type, local date and time, seconds since the queue began, thread id, message.
// Tabs and line breaks inside a message become blanks, so every record stays
// one line of five columns.
class PlainTextLogWriter : public LogFileWriter {
public:
    static constexpr const char* kHeader = "TypeID\tDate/Time\tFirst Entry Delta\tThreadID\tMessage";

    PlainTextLogWriter() : LogFileWriter("log") {}
    ~PlainTextLogWriter() override = default;

    bool Write(const SimpleLogMessage* record) override;
    void WriteHeader() override;

    // The line of a record without its line end; offsetSeconds gives the
    // local time.
    static std::string FormatLine(const SimpleLogMessage& record, int32_t offsetSeconds);
};
