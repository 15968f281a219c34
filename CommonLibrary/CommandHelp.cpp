/*
 * Compares the command line with one exact argument, and flushes so that buffered write errors
 * count.
 */
#include "CommonLibrary/CommandHelp.h"

#include <cstdio>
#include <cstring>

std::optional<int> AnswerHelp(int argc, char** argv, const char* help) {
    if (argc != 2 || std::strcmp(argv[1], "--help") != 0) return std::nullopt;
    return std::fputs(help, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
