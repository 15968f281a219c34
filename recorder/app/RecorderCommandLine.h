#pragma once
#include <string>
#include <vector>

// The recorder's command line: one argument "<recordings root>~<job>",
// written by the startup manager and normally quoted. The first two double
// quotes are removed, the text is cut at '~' (at most 20 fields of at most
// 1024 bytes): field 1 is the root, field 2 the job description. Neither is
// changed in case. An empty root becomes the default recordings folder, an
// empty job "unlabeled"; with no argument at all both are the defaults.
struct RecorderStartArguments {
    std::string root;
    std::string job;
    // Empty when the job can be used; otherwise why it cannot (it would
    // leave its folder or break file names).
    std::string refusal;
};

// The argument text as the class library gave it: the arguments after the
// program name joined with blanks.
std::string JoinArguments(const std::vector<std::string>& argv, size_t first);
RecorderStartArguments ParseRecorderCommandLine(const std::string& argumentText, const std::string& defaultRoot);
// "<home>/Recorded Content/".
std::string DefaultRecordingsRoot();
