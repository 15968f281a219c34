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
#include <mutex>
#include <string>

namespace plat::module {

// The address of the entry `entry` of the module `name` ("tamberlo-audio" for
// libtamberlo-audio.so), loading the module at the first call. nullptr, with
// why saying which module and what failed, when it cannot be found or loaded
// or lacks that entry. Thread-safe.
void* Entry(const std::string& name, const char* entry, std::string* why);

// The backend a module's entry gives (the entry takes nothing and returns a
// const Backend*), asked once per process: a module that could not be
// loaded is not looked for again, the answer would not change while the
// program runs. nullptr, with why set, when there is none.
template <typename Backend>
const Backend* LoadedBackend(const char* name, const char* entry, std::string* why) {
    static std::once_flag asked;
    static const Backend* backend = nullptr;
    static std::string failure;
    std::call_once(asked, [&] {
        void* address = Entry(name, entry, &failure);
        if (address != nullptr) backend = reinterpret_cast<const Backend* (*)()>(address)();
        if (address != nullptr && backend == nullptr) failure = std::string("the module ") + name + " gave nothing";
    });
    if (backend == nullptr && why != nullptr) *why = failure;
    return backend;
}

}  // namespace plat::module
