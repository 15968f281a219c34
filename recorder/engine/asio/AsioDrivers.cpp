/*
 * Finds an installed driver by name, opens it through the driver list and publishes it as the
 * current driver of the host calls. current_ and loaded_ describe the same driver and change
 * together: a successful loadDriver sets both, removeCurrentDriver resets both, and current_ is -1
 * while nothing is loaded. The list is read again just in that state, so current_ stays a valid
 * index.
 */
#include "recorder/engine/asio/AsioDrivers.h"

#include <cstring>

#include "platform/fmt/c_format.h"
#include "recorder/engine/asio/AsioHostCalls.h"

namespace {

constexpr int32_t kNameLength = 32;

const char* OpenErrorText(int32_t code) {
    switch (code) {
        case kDriverListInvalidParameter: return "INVALID PARAMETER";
        case kDriverListAlreadyOpen: return "DEVICE ALREADY OPENED";
        case kDriverListNotFound: return "DEVICE NOT FOUND";
        default: return "";
    }
}

}  // namespace

// Runs before list_ is destroyed, so the current-driver reference is cleared before the list
// releases the object.
AsioDrivers::~AsioDrivers() { removeCurrentDriver(); }

AsioDrivers& AsioDrivers::Process() {
    // Never destroyed: a device object destroyed with the program's static
    // objects may still release its driver through it.
    static AsioDrivers* drivers = new AsioDrivers();
    return *drivers;
}

bool AsioDrivers::getCurrentDriverName(char* name) {
    if (name == nullptr) return false;
    name[0] = '\0';
    if (current_ < 0) return false;
    return list_.GetDriverName(current_, name, kNameLength) == 0;
}

int32_t AsioDrivers::getDriverNames(char** names, int32_t maxDrivers) {
    if (names == nullptr || maxDrivers <= 0) return 0;
    const int32_t count = list_.Count() < maxDrivers ? list_.Count() : maxDrivers;
    for (int32_t i = 0; i < count; ++i) list_.GetDriverName(i, names[i], kNameLength);
    return count;
}

bool AsioDrivers::loadDriver(const std::string& name, std::string* log) {
    std::string scratch;
    std::string& text = log != nullptr ? *log : scratch;
    text += "AsioDrivers::loadDriver() - ";
    // Drivers installed since the list was read are found while none is loaded.
    if (current_ < 0) list_.Reload();
    for (int32_t i = 0; i < list_.Count(); ++i) {
        char found[kNameLength] = {};
        const int32_t result = list_.GetDriverName(i, found, kNameLength);
        text += plat::Format("asioGetDriverName() returned '%d'. input name = '%s', name at index '%d' = '%s', ",
                             result, name.c_str(), i, found);
        if (result != 0) {
            text += "asioGetDriverName() Failed!";
            continue;
        }
        const int compared = std::strcmp(name.c_str(), found);
        // strcmp promises just the sign of its result; reducing it to -1, 0 or 1 keeps the log
        // text the same everywhere.
        const int sign = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
        text += plat::Format("strcmp(%s, %s) == '%d', ", name.c_str(), found, sign);
        if (sign != 0) continue;

        // The name must be copied before the removal, which resets current_ and with it the way to
        // look the name up.
        char previous[kNameLength] = {};
        getCurrentDriverName(previous);
        // Releasing first also lets the driver already loaded be loaded again; OpenDriver would
        // otherwise answer that it is open.
        removeCurrentDriver();
        IASIO* driver = nullptr;
        const int32_t opened = list_.OpenDriver(i, &driver);
        if (opened == 0) {
            text += "asioOpenDriver() Success.";
            current_ = i;
            loaded_ = driver;
            SetCurrentAsioDriver(driver);
            return true;
        }
        text += "asioOpenDriver() Failed code = ";
        text += OpenErrorText(opened);
        SetCurrentAsioDriver(nullptr);
        // The previous driver is not retried when it is the one that just failed. The nested call
        // starts with nothing loaded, so its own previous is empty and it cannot nest further. The
        // result stays false even if the old driver is back.
        if (previous[0] != '\0' && name != previous) {
            std::string ignored;
            loadDriver(previous, &ignored);
        }
        return false;
    }
    return false;
}

void AsioDrivers::removeCurrentDriver() {
    if (current_ < 0) return;
    // Another list's driver may be current; only this one's is cleared.
    if (GetCurrentAsioDriver() == loaded_) SetCurrentAsioDriver(nullptr);
    list_.CloseDriver(current_);
    current_ = -1;
    loaded_ = nullptr;
}
