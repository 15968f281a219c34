#pragma once
#include <string>

// What the mix-down program Drennick answers the programs that start it (the
// player, Hestler), and what those tell the user of it: one owner for the
// meaning of its exit codes and for the line that names the file it wrote.
//
// Exit codes: 0 the whole day was mixed and written; 2 the mix was written
// but something of the day was left out of it (Drennick named each on its
// standard error); -1 (seen as 255) the session could not be opened or held
// nothing; 1 the mixed file could not be written. Once the file is written,
// Drennick prints on its standard output one line naming it, so that its
// caller can tell the user which file holds the mix (an export never
// replaces a file: a taken name gets a number).
namespace mixdownoutcome {

inline constexpr int kFinished = 0;
inline constexpr int kSessionNotOpened = -1;
inline constexpr int kWriteFailed = 1;
inline constexpr int kFinishedWithOmissions = 2;
// What a caller reports when the program could not be started at all.
inline constexpr int kNotStarted = -2;

// "Drennick: the mix is in <path>", the line on standard output.
std::string WrittenLine(const std::string& path);
// The path of the last such line in the program's standard output; "" when
// there is none.
std::string WrittenPath(const std::string& output);

// What an exit code means, for the user ("" for 0).
std::string ExitMeaning(int exitCode);

enum class Severity { kSuccess, kWarning, kError };
struct Message {
    std::string text;
    Severity severity = Severity::kSuccess;
};
// The user's message once an export of job's day (month/day/year) into
// folder has ended with exitCode; written is the file the program named
// ("" when it named none).
Message ExportMessage(int exitCode, const std::string& job, int year, int month, int day, const std::string& folder,
                      const std::string& written);

}  // namespace mixdownoutcome
