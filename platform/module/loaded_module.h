#pragma once
// The suite's modules: shared objects of ours that hold what only some of a
// program's work needs (the sound server's and the cameras' backends, with
// the system libraries behind them), so a program does not load those
// libraries at its start but when it first asks for that work.
//
// A module is a file "lib<name>.so" beside the programs: in the folder of the
// object asking for it (the program, or one of our libraries), else in a
// folder of the program's library search path (its run path; the build tree
// puts its modules there). It is loaded once and never unloaded: what it made
// (objects, callbacks, deleters) may live until the process ends.
#include <string>

namespace plat::module {

// The address of the entry `entry` of the module `name` ("tamberlo-audio" for
// libtamberlo-audio.so), loading the module at the first call. nullptr, with
// why saying which module and what failed, when it cannot be found or loaded
// or lacks that entry. Thread-safe.
void* Entry(const std::string& name, const char* entry, std::string* why);

}  // namespace plat::module
