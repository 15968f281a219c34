#include "CommonLibrary/LogTo.h"

#include <cstdio>

#include "CommonLibrary/IAmLoggable.h"

void LogDiagnosticTo(IAmLoggable* logger, const std::string& line) {
    if (logger != nullptr) {
        logger->LogDiagnostic(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void LogErrorTo(IAmLoggable* logger, const std::string& line) {
    if (logger != nullptr) {
        logger->LogError(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}
