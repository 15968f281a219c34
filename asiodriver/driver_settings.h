#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace tessaly {

inline constexpr const char* kDriverName = "Tessaly";

// The driver's key HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\<driverName>, opened or
// created. False when the store cannot be written (the key is then opened
// for reading when it exists).
bool OpenDriverKey(const char* driverName, plat::registry::Key* key);

// Strings are read up to size - 1 bytes, like a fixed buffer of size bytes; a
// longer value does not fit and is not read.
bool ReadStringSetting(const char* driverName, const char* valueName, std::string* text, size_t size);
bool ReadDwordSetting(const char* driverName, const char* valueName, uint32_t* value);
bool WriteStringSetting(const char* driverName, const char* valueName, const std::string& text);
bool WriteDwordSetting(const char* driverName, const char* valueName, uint32_t value);

// The pattern of every reading site: read; when that fails write the default
// and read again; when that fails too, use the default for this run.
uint32_t ReadDwordSettingOrDefault(const char* driverName, const char* valueName, uint32_t defaultValue);
std::string ReadStringSettingOrDefault(const char* driverName, const char* valueName, size_t size,
                                       const std::string& defaultValue);

// The numbered device names "Wave Device01", "Wave Device02", ... up to
// "Wave Device254" (the most the configuration program writes), each read
// up to size - 1 bytes, in order until the first missing or empty value.
inline constexpr int kMaxNumberedWaveDevices = 254;
std::vector<std::string> ReadNumberedWaveDeviceNames(const char* driverName, size_t size);

}  // namespace tessaly
