#pragma once
// The processor time of a process's threads, from /proc.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace benchfig {

// The seconds each thread of process pid has run on a CPU so far (the
// scheduler's count, in nanoseconds, per thread), by thread name: threads
// of one name added up.
inline std::map<std::string, double> ThreadCpuSeconds(pid_t pid) {
    std::map<std::string, double> threads;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        if (FILE* f = std::fopen((task.path() / "comm").c_str(), "r")) {
            char text[64] = {};
            if (std::fgets(text, sizeof text, f)) name = text;
            std::fclose(f);
        }
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        unsigned long long onCpu = 0;
        if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &onCpu) != 1) onCpu = 0;
            std::fclose(f);
        }
        threads[name] += static_cast<double>(onCpu) / 1e9;
    }
    return threads;
}

// All of them together.
inline double CpuSecondsOfThreads(pid_t pid) {
    double seconds = 0.0;
    for (const auto& [name, threadSeconds] : ThreadCpuSeconds(pid)) seconds += threadSeconds;
    return seconds;
}

}  // namespace benchfig
