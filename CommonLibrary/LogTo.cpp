#include "CommonLibrary/LogTo.h"

#include <cstdio>

#include "CommonLibrary/FoundationWarnings.h"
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
        // Without a logger of its own an error still reaches the process log
        // once the root loggable object exists.
        ReportFoundationWarning(line);
    }
}
