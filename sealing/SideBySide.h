#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sealing {

// Runs work(0) to work(count - 1) on up to atMost threads, and on no more
// than half the processors (each file's cipher stream runs threads of its
// own); each thread takes the next index as it finishes one. With no thread
// to be had, the constructing thread runs them all itself. The destructor
// waits for every thread: declare it after what the work uses.
class SideBySide {
public:
    SideBySide(size_t count, size_t atMost, std::function<void(size_t)> work)
        : count_(count), work_(std::move(work)) {
        const size_t parallel =
            std::min<size_t>({count, atMost, std::max(1u, std::thread::hardware_concurrency() / 2)});
        try {
            for (size_t t = 0; t < parallel; ++t) threads_.emplace_back([this] { RunAll(); });
        } catch (const std::system_error&) {
            // No (further) thread to be had: those started take every index.
        }
        if (threads_.empty()) RunAll();
    }
    ~SideBySide() {
        for (std::thread& thread : threads_) thread.join();
    }
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

private:
    void RunAll() {
        for (size_t i; (i = next_++) < count_;) work_(i);
    }

    const size_t count_;
    const std::function<void(size_t)> work_;
    std::atomic<size_t> next_{0};
    std::vector<std::thread> threads_;
};

}  // namespace sealing
