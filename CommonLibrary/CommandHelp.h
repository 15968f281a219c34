#pragma once
#include <optional>

// A program's answer to "--help": its help text (kProgramHelp of the
// "<program>.help.h" header the build makes from the program's .help file,
// tools/commandhelp) on standard output. When the command line is that one
// argument, the exit status the program then ends with (0, or 1 when the
// help could not be written); nothing for any other command line, which is
// the program's own.
//   if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
std::optional<int> AnswerHelp(int argc, char** argv, const char* help);
