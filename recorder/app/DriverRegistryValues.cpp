/*
 * Copies the driver's settings between its registry key and the configuration object. Both
 * directions open the existing key first and give up if that fails; after that, a single value
 * that fails adds a note and the rest are still handled. The wave devices are one string joined
 * with bars in the configuration but numbered values in the registry, so reading joins them and
 * writing splits them again.
 */
#include "recorder/app/DriverRegistryValues.h"

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "platform/fmt/c_format.h"
#include "platform/registry/registry.h"

namespace driverregistry {
namespace {

using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

// Room of the reading buffer, terminator included.
constexpr size_t kStringRoom = 255;

bool OpenKey(Key* key) { return Key::Open(Root::LocalMachine, kKeyPath, key) == Result::Ok; }

bool ReadString(const Key& key, const char* name, std::string* out) {
    std::string value;
    // The terminator counts towards the room: 254 characters are accepted, 255 are refused. On
    // refusal the output keeps its former content.
    if (key.GetString(name, &value) != Result::Ok || value.size() + 1 > kStringRoom) return false;
    *out = std::move(value);
    return true;
}

void ReadDword(const Key& key, const char* name, int32_t* field, std::vector<std::string>* notes) {
    uint32_t value = 0;
    if (key.GetDword(name, &value) == Result::Ok)
        *field = static_cast<int32_t>(value);
    else
        notes->push_back(std::string("the driver value \"") + name + "\" could not be read");
}

void ReadText(const Key& key, const char* name, std::string* field, std::vector<std::string>* notes) {
    if (!ReadString(key, name, field)) notes->push_back(std::string("the driver value \"") + name + "\" could not be read");
}

// Empty parts are kept so that positions survive: "A||B" gives "A", "" and "B". An empty text
// gives no parts at all, not one empty part, so an empty list writes no device values.
std::vector<std::string> SplitAtBars(const std::string& text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t from = 0;
    for (;;) {
        const size_t bar = text.find('|', from);
        parts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return parts;
}

}  // namespace

// The precision sets a minimum of two digits, not a maximum: 1 gives "01" and 100 gives "100".
std::string WaveDeviceValueName(int n) { return plat::Format("Wave Device%.2d", n); }

bool ReadValues(CCoreRecorderConfig* config, std::vector<std::string>* notes) {
    Key key;
    if (!OpenKey(&key)) return false;
    ReadDword(key, "Buffer Count", &config->BufferCount, notes);
    ReadText(key, "CLSID", &config->CLSID, notes);
    ReadText(key, "Description", &config->Description, notes);
    ReadDword(key, "Diagnostic Level", &config->DiagnosticLevel, notes);
    ReadText(key, "Priority Class", &config->PriorityClass, notes);
    ReadDword(key, "Sample Block Size", &config->SampleBlockSize, notes);
    std::string devices;
    for (int n = 1; n <= kMaxWaveDevices; ++n) {
        std::string name;
        // The first unreadable number is the normal end of the list, so it adds no note. With 01,
        // 02 and 04 present, only the first two are taken.
        if (!ReadString(key, WaveDeviceValueName(n).c_str(), &name)) break;
        // The bar depends on the number and not on whether the text is still empty; an empty first
        // name followed by "B" gives "|B", which splits back into the same two entries.
        if (n > 1) devices += '|';
        devices += name;
    }
    // Unlike the other fields, this one is replaced even when no device value was read, and is
    // then empty.
    config->WaveDevice = devices;
    return true;
}

bool WriteValues(const CCoreRecorderConfig& config, std::vector<std::string>* notes) {
    Key key;
    if (!OpenKey(&key)) return false;
    bool ok = true;
    // Notes a failure and lets the later writes go on; ok stays false once any of them has failed.
    auto check = [&](Result result, const std::string& name) {
        if (result == Result::Ok) return;
        notes->push_back("the driver value \"" + name + "\" could not be written: " + plat::registry::ResultText(result));
        ok = false;
    };
    check(key.SetDword("Buffer Count", static_cast<uint32_t>(config.BufferCount)), "Buffer Count");
    check(key.SetDword("Diagnostic Level", static_cast<uint32_t>(config.DiagnosticLevel)), "Diagnostic Level");
    check(key.SetString("Priority Class", config.PriorityClass), "Priority Class");
    check(key.SetDword("Sample Block Size", static_cast<uint32_t>(config.SampleBlockSize)), "Sample Block Size");
    // Deleting comes before writing. If three devices were stored and one is written now, 02 and
    // 03 would otherwise stay and be read back as part of the new list.
    for (int n = 1; n <= kMaxWaveDevices; ++n)
        if (key.DeleteValue(WaveDeviceValueName(n)) != Result::Ok) break;
    const std::vector<std::string> devices = SplitAtBars(config.WaveDevice);
    // The index starts at 0 and the value names at 1, so devices[0] goes to "Wave Device01".
    // Entries beyond the 255th are not written.
    for (size_t i = 0; i < devices.size() && i < size_t(kMaxWaveDevices); ++i) {
        const std::string name = WaveDeviceValueName(static_cast<int>(i) + 1);
        check(key.SetString(name, devices[i]), name);
    }
    return ok;
}

}  // namespace driverregistry
