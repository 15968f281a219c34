#pragma once
// A log writer for tests: keeps every message it is given, and waits (with a
// generous deadline) for a line that holds given texts.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/LogFileWriter.h"
#include "CommonLibrary/SimpleLogMessage.h"

class CollectingLogWriter : public LogFileWriter {
public:
    CollectingLogWriter() : LogFileWriter("log") {}
    bool Write(const SimpleLogMessage* record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(record->GetMessage());
        changed_.notify_all();
        return true;
    }
    void WriteHeader() override {}
    // True when one line holding every text arrives within 20 s.
    bool WaitForLineWith(const std::vector<std::string>& texts) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
                return std::all_of(texts.begin(), texts.end(),
                                   [&](const std::string& t) { return line.find(t) != std::string::npos; });
            });
        });
    }

    // How many lines so far hold the text.
    size_t CountLinesWith(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};
