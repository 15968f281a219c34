/*
 * Reads and writes the driver's settings as values under one registry key per driver name. Each
 * read or write opens that key anew through OpenDriverKey, so no handle or cached value is shared
 * between calls. The OrDefault readers build on the plain readers and writers, and the device list
 * is gathered by repeated string reads.
 */
#include "asiodriver/driver_settings.h"

#include "platform/fmt/c_format.h"

namespace tessaly {

using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

bool OpenDriverKey(const char* driverName, Key* key) {
    std::string path = std::string("SOFTWARE\\ASIO\\") + driverName;
    Result result = Key::Create(Root::LocalMachine, path, key);
    // Only a denied create falls back to opening, which lets an account without write access still
    // read an existing key. Other errors are returned as failure at once.
    if (result == Result::AccessDenied) result = Key::Open(Root::LocalMachine, path, key);
    return result == Result::Ok;
}

bool ReadStringSetting(const char* driverName, const char* valueName, std::string* text, size_t size) {
    Key key;
    if (!OpenDriverKey(driverName, &key)) return false;
    std::string value;
    // One byte is reserved for a terminator: with size 32, a 31-byte value is accepted and a
    // 32-byte one refused. On refusal the caller's text is left unchanged.
    if (key.GetString(valueName, &value) != Result::Ok || value.size() + 1 > size) return false;
    *text = value;
    return true;
}

bool ReadDwordSetting(const char* driverName, const char* valueName, uint32_t* value) {
    Key key;
    if (!OpenDriverKey(driverName, &key)) return false;
    return key.GetDword(valueName, value) == Result::Ok;
}

bool WriteStringSetting(const char* driverName, const char* valueName, const std::string& text) {
    Key key;
    if (!OpenDriverKey(driverName, &key)) return false;
    return key.SetString(valueName, text) == Result::Ok;
}

bool WriteDwordSetting(const char* driverName, const char* valueName, uint32_t value) {
    Key key;
    if (!OpenDriverKey(driverName, &key)) return false;
    return key.SetDword(valueName, value) == Result::Ok;
}

uint32_t ReadDwordSettingOrDefault(const char* driverName, const char* valueName, uint32_t defaultValue) {
    uint32_t value = 0;
    if (ReadDwordSetting(driverName, valueName, &value)) return value;
    // The write's result is ignored because the second read decides: if the store refused the
    // default, that read fails too and the default is returned directly.
    WriteDwordSetting(driverName, valueName, defaultValue);
    if (ReadDwordSetting(driverName, valueName, &value)) return value;
    return defaultValue;
}

std::string ReadStringSettingOrDefault(const char* driverName, const char* valueName, size_t size,
                                       const std::string& defaultValue) {
    std::string text;
    if (ReadStringSetting(driverName, valueName, &text, size)) return text;
    // A stored value too long for size also counts as unreadable, so it is replaced by the default
    // here.
    WriteStringSetting(driverName, valueName, defaultValue);
    if (ReadStringSetting(driverName, valueName, &text, size)) return text;
    return defaultValue;
}

std::vector<std::string> ReadNumberedWaveDeviceNames(const char* driverName, size_t size) {
    std::vector<std::string> names;
    for (int n = 1; n <= kMaxNumberedWaveDevices; ++n) {
        std::string name;
        const std::string valueName = plat::Format("%s%02d", "Wave Device", n);
        // A gap ends the list: with 01 and 03 stored but no 02, only the first name is returned. A
        // name too long for size ends it as well.
        if (!ReadStringSetting(driverName, valueName.c_str(), &name, size) || name.empty()) break;
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tessaly
