#pragma once
#include <cstdint>
#include <string>

#include "recorder/engine/asio/AsioDriverList.h"

// Loads one installed ASIO driver by name and makes it the current driver of
// the host calls (AsioHostCalls.h). Every step of the search is appended to a
// log text that the caller quotes when the load fails.
class AsioDrivers {
public:
    AsioDrivers() = default;
    ~AsioDrivers();
    AsioDrivers(const AsioDrivers&) = delete;
    AsioDrivers& operator=(const AsioDrivers&) = delete;

    // The process's instance, used by the capture device. It lives until the
    // process ends.
    static AsioDrivers& Process();

    // With a loaded driver: its name (at most 31 characters and a
    // terminator, name holds at least 32) and true; otherwise "" and false.
    bool getCurrentDriverName(char* name);
    // Copies the names of the first drivers (each at most 31 characters and a
    // terminator, every names[i] holds 32) and returns how many.
    int32_t getDriverNames(char** names, int32_t maxDrivers);
    // Loads the driver whose name equals name exactly; appends what it did to
    // *log (never cleared). The driver loaded before is released first; when
    // the new one cannot be opened, it is loaded again.
    bool loadDriver(const std::string& name, std::string* log);
    // Releases the loaded driver.
    void removeCurrentDriver();
    int32_t GetCurrentDriverIndex() const { return current_; }

private:
    AsioDriverList list_;
    int32_t current_ = -1;
    IASIO* loaded_ = nullptr;
};
