#pragma once
#include <string>

class IAmLoggable;

// One line to an object's log. Without a logger, a diagnostic goes to the
// process log only (plat::diag::Log), never to the terminal, and an error
// to standard error and the process log, so that a reason is never dropped.
void LogDiagnosticTo(IAmLoggable* logger, const std::string& line);
void LogErrorTo(IAmLoggable* logger, const std::string& line);
