#pragma once
#include <string>

// The one way the platform layer, the engine and the foundation's own
// machinery report a diagnostic line that belongs to no loggable object.
// Every line goes to standard error and, once the process's root logger has
// installed a sink, into the process log too: a program with a window has
// no console to read.
namespace plat::diag {

void Report(const std::string& line);
// A line for the process log only (its sink), never the terminal: what
// tells a developer what happened, not what a user should read. Dropped
// when no sink is installed.
void Log(const std::string& line);
// printf-style (C locale for the numbers this layer prints); no newline.
void Reportf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using Sink = void (*)(void* context, const std::string& line);
// Installs the sink unless one is installed; true when it was installed.
bool InstallSink(Sink sink, void* context);
// Removes the sink installed with this context, if it is the one installed.
// Waits until no report is using it, so the context may be destroyed after.
void RemoveSink(void* context);

}  // namespace plat::diag
