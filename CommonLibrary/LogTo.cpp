#include "CommonLibrary/LogTo.h"

#include "CommonLibrary/FoundationWarnings.h"
#include "CommonLibrary/IAmLoggable.h"
#include "platform/diag/diagnostics.h"

void LogDiagnosticTo(IAmLoggable* logger, const std::string& line) {
    if (logger != nullptr) {
        logger->LogDiagnostic(line);
    } else {
        // A diagnostic is for the log: the terminal gets what a user reads.
        plat::diag::Log(line);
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
