/*
 * Turns the result of a mix-down run into text for the user and reads back the name of the file it
 * wrote. WrittenLine and WrittenPath share one prefix, so the line printed and the line searched
 * for cannot drift apart. ExportMessage builds the final message from the exit code and that path,
 * and takes the reason for a failure from ExitMeaning.
 */
#include "CommonLibrary/MixDownOutcome.h"

#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

namespace mixdownoutcome {
namespace {

constexpr const char kWrittenPrefix[] = "Drennick: the mix is in ";

}  // namespace

std::string WrittenLine(const std::string& path) { return kWrittenPrefix + path; }

// Accepts the prefix only at the start of a line, and a later complete line replaces an earlier
// one. In "x\nDrennick: the mix is in /a/b.mp3\n" the prefix is found at 2 and is 24 characters
// long, so the path runs from 26 up to the line break at 34. WrittenLine adds no line break, so
// whoever prints it must.
std::string WrittenPath(const std::string& output) {
    std::string path;
    size_t at = 0;
    while ((at = output.find(kWrittenPrefix, at)) != std::string::npos) {
        if (at == 0 || output[at - 1] == '\n') {
            const size_t start = at + sizeof(kWrittenPrefix) - 1;
            const size_t end = output.find('\n', start);
            // A line cut off by the end of the output is not trusted.
            if (end != std::string::npos) path = output.substr(start, end - start);
        }
        at += 1;
    }
    return path;
}

std::string ExitMeaning(int exitCode) {
    switch (exitCode) {
        case kFinished:
            return "";
        case kSessionNotOpened:
        // An exit status keeps only the low byte, so -1 arrives as 255.
        case 255:
            return "the session could not be opened or holds no recording";
        case kWriteFailed:
            return "the mixed file could not be written";
        case kFinishedWithOmissions:
            return "the mixed file was written, but channel files of the day, or parts of them, were left out of it "
                   "(the mix-down program named them)";
        case kNotStarted:
            return "the mix-down program could not be started";
        default:
            return plat::Format("the mix-down program ended with code %d", exitCode);
    }
}

Message ExportMessage(int exitCode, const std::string& job, int year, int month, int day, const std::string& folder,
                      const std::string& written) {
    // The precision pads with zeros: month 3 prints as 03.
    const std::string date = plat::Format("%.2d/%.2d/%.4d", month, day, year);
    const std::string file = written.empty() ? std::string() : " as '" + plat::path::FileName(written) + "'";
    Message message;
    if (exitCode == kFinished) {
        message.text = plat::Format("Job '%s' on '%s', has been exported successfully to folder '%s'", job.c_str(),
                                    date.c_str(), folder.c_str()) +
                       file;
        return message;
    }
    if (exitCode == kFinishedWithOmissions) {
        message.severity = Severity::kWarning;
        message.text = plat::Format("Job '%s' on '%s' has been exported to folder '%s'%s, but not whole: channel files "
                                    "of the day, or parts of them, were left out of the mix (the mix-down program "
                                    "named them).",
                                    job.c_str(), date.c_str(), folder.c_str(), file.c_str());
        return message;
    }
    // The remaining codes are failures, so the file name is left out. ExitMeaning returns its text
    // without a full stop because the format adds one.
    message.severity = Severity::kError;
    message.text = plat::Format("Job '%s' on '%s' could not be exported to folder '%s': %s.", job.c_str(),
                                date.c_str(), folder.c_str(), ExitMeaning(exitCode).c_str());
    return message;
}

}  // namespace mixdownoutcome
