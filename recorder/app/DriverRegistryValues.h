#pragma once
#include <string>
#include <vector>

class CCoreRecorderConfig;

// The wave-input driver's settings as the recorder mirrors them in the
// driver's key HKEY_LOCAL_MACHINE\Software\ASIO\Tessaly, which the driver
// reads when a host loads it:
//   "Buffer Count", "Diagnostic Level", "Sample Block Size"   DWORD, read and written
//   "Priority Class"                                           string, read and written
//   "CLSID", "Description"                                     string, read only
//   "Wave Device01" .. "Wave Device255"                        strings, the configuration's
//                                                              WaveDevice joined with '|'
// The key belongs to the driver's registration: the recorder never creates
// it. Strings are read as into a 255-character buffer (a longer value is not
// read). Plain C++; every call runs on the caller's thread.
namespace driverregistry {

inline constexpr const char* kKeyPath = "Software\\ASIO\\Tessaly";
inline constexpr int kMaxWaveDevices = 255;

// The name of wave-device value number n ("Wave Device01", "Wave Device100").
std::string WaveDeviceValueName(int n);

// Copies the key's values into config. A missing value leaves its field as
// it was; the wave-device list ends at the first number that cannot be read.
// False (config untouched) when the key does not exist or cannot be read.
// *notes receives what was not read, for the caller's log.
bool ReadValues(CCoreRecorderConfig* config, std::vector<std::string>* notes);

// Writes the configuration's driver values into the existing key: the four
// settings, then the wave-device values replaced by config's list (the old
// numbered values are deleted first, so none of a longer list remains).
// False when the key does not exist or a value could not be written.
bool WriteValues(const CCoreRecorderConfig& config, std::vector<std::string>* notes);

}  // namespace driverregistry
