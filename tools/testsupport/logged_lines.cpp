/*
 * Collects log lines through a sink registered with plat::diag, whose callback appends to a vector
 * under the mutex that the readers take too. Stop fetches the captured output and removes the
 * sink; both Printed and the destructor go through it.
 */
#include "tools/testsupport/logged_lines.h"

#include <gtest/gtest.h>

#include "platform/diag/diagnostics.h"

namespace testsupport {

LoggedLines::LoggedLines(Terminal terminal) {
    installed_ = plat::diag::InstallSink(&Add, this);
    if (terminal == Terminal::kCaptured) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        capturing_ = true;
    }
}

LoggedLines::~LoggedLines() { Stop(); }

std::string LoggedLines::Text() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

std::vector<std::string> LoggedLines::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

std::string LoggedLines::Printed() {
    Stop();
    return printed_;
}

void LoggedLines::Add(void* self, const std::string& line) {
    auto* me = static_cast<LoggedLines*>(self);
    std::lock_guard<std::mutex> guard(me->lock_);
    me->lines_.push_back(line);
}

void LoggedLines::Stop() {
    // Printed followed by the destructor arrives here twice; the second pass must not fetch the
    // capture again or overwrite printed_.
    if (stopped_) return;
    stopped_ = true;
    if (capturing_) printed_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (installed_) plat::diag::RemoveSink(this);
}

}  // namespace testsupport
