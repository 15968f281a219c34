/*
 * Stamps a diagnostic event with the given or current local time; its time text cuts milliseconds
 * to hundredths, so 987 ms shows as 98.
 */
#include "CommonLibrary/AuditEvent.h"

#include "platform/fmt/c_format.h"

CAuditEvent::CAuditEvent(std::string message_, std::string source_, int level_,
                         const plat::SystemTime* time_)
    : level(level_), source(std::move(source_)), message(std::move(message_)) {
    time = time_ != nullptr ? *time_ : plat::LocalSystemTimeNow();
    timeText = plat::Format("%02d:%02d:%02d.%.2d", time.wHour, time.wMinute, time.wSecond,
                            time.wMilliseconds / 10);
}
