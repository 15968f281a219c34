#pragma once
#include <string>

class IAmLoggable;

// One line to an object's log, or to standard error when there is no logger,
// so that a reason is never dropped.
void LogDiagnosticTo(IAmLoggable* logger, const std::string& line);
void LogErrorTo(IAmLoggable* logger, const std::string& line);
