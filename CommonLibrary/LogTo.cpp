#include "CommonLibrary/LogTo.h"

#include <cstdio>

#if __has_include("CommonLibrary/IAmLoggable.h")
#include "CommonLibrary/IAmLoggable.h"
#define LOGTO_HAVE_LOGGABLE 1
#endif

void LogDiagnosticTo(IAmLoggable* logger, const std::string& line) {
#ifdef LOGTO_HAVE_LOGGABLE
    if (logger != nullptr) {
        logger->LogDiagnostic(line);
        return;
    }
#else
    (void)logger;
#endif
    std::fprintf(stderr, "%s\n", line.c_str());
}

void LogErrorTo(IAmLoggable* logger, const std::string& line) {
#ifdef LOGTO_HAVE_LOGGABLE
    if (logger != nullptr) {
        logger->LogError(line);
        return;
    }
#else
    (void)logger;
#endif
    std::fprintf(stderr, "%s\n", line.c_str());
}
