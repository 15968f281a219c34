/*
 * Turns the recorder's start arguments into a recordings root and a job name. JoinArguments
 * rebuilds one text from the argument list, and ParseRecorderCommandLine splits it, fills in
 * defaults and tests the job name.
 */
#include "recorder/app/RecorderCommandLine.h"

#include <memory>

#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/TextHelpers.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

std::string JoinArguments(const std::vector<std::string>& argv, size_t first) {
    std::string text;
    for (size_t i = first; i < argv.size(); ++i) {
        if (i > first) text += ' ';
        text += argv[i];
    }
    return text;
}

std::string DefaultRecordingsRoot() {
    return plat::path::WithTrailingSeparator(plat::path::Join(plat::fs::HomeFolder(), "Recorded Content"));
}

RecorderStartArguments ParseRecorderCommandLine(const std::string& argumentText, const std::string& defaultRoot) {
    RecorderStartArguments result;
    std::string text = argumentText;
    // Each pass removes the first quote still there, so a third one stays in the text.
    for (int i = 0; i < 2; ++i) {
        const size_t quote = text.find('"');
        if (quote != std::string::npos) text.erase(quote, 1);
    }
    constexpr int kMaxFields = 20;
    auto fields = std::make_unique<FixedTextField[]>(kMaxFields);
    for (int i = 0; i < kMaxFields; ++i) fields[i] = FixedTextField{};
    int count = 0;
    // "/data/~Room 4" gives the root "/data/" and the job "Room 4". When the split fails, both
    // stay empty and take the defaults below.
    if (SplitIntoFixedFields(text, fields.get(), kMaxFields, '~', count)) {
        result.root.assign(fields[0].text, static_cast<size_t>(fields[0].length));
        if (count > 1) result.job.assign(fields[1].text, static_cast<size_t>(fields[1].length));
    }
    if (result.root.empty()) result.root = defaultRoot;
    if (result.job.empty()) result.job = "unlabeled";
    std::string reason;
    // Tested after the default is filled in, so an empty job is not refused for being empty.
    if (!IsSafeNameComponent(result.job, &reason)) result.refusal = reason;
    return result;
}
