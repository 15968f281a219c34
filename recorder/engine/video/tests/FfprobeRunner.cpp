/*
 * Starts a program, waits for it and hands back what it printed, then turns ffprobe's line-by-line
 * output into a map. Standard output and error go to two files in a temporary folder that are read
 * after the program ends, so a long output cannot block it as a full pipe would.
 */
#include "recorder/engine/video/tests/FfprobeRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/testsupport/temp_dir.h"

extern char** environ;

namespace {
constexpr char kFfprobe[] = "/usr/bin/ffprobe";
}

bool FfprobeAvailable() { return ::access(kFfprobe, X_OK) == 0; }

bool RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments, std::string* output,
                         std::string* why) {
    testsupport::TempDir dir;
    const std::string outPath = dir.file("out.txt"), errPath = dir.file("err.txt");
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn does not search PATH, and it returns its error code instead of setting errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *why = program + " could not be started";
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string errors = testsupport::ReadWholeFile(errPath);
    // Text on standard error counts as failure even with exit code 0; RunFfprobe passes "-v error"
    // so that mere notices do not trip this.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !errors.empty()) {
        *why = program + " failed: " + errors;
        return false;
    }
    *output = testsupport::ReadWholeFile(outPath);
    return true;
}

std::map<std::string, std::string> RunFfprobe(const std::string& mediaPath,
                                              const std::vector<std::string>& extraArgs,
                                              std::string* why) {
    std::map<std::string, std::string> out;
    std::vector<std::string> args = {"-v", "error", "-of", "flat", "-show_streams", "-show_format"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back(mediaPath);
    std::string text;
    if (!RunProgramForOutput(kFfprobe, args, &text, why)) {
        // Shortens the path at the start of the message to the bare name; the - 1 leaves out the
        // terminating zero that sizeof counts.
        if (why->rfind(kFfprobe, 0) == 0) *why = "ffprobe" + why->substr(sizeof(kFfprobe) - 1);
        return out;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // Splits at the first '=', so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            out[line.substr(0, eq)] = value;
        }
        pos = end + 1;
    }
    return out;
}
