/*
 * Reads and writes the player's settings through an XmlPacker, and finds the settings file and the
 * folder where browsing starts. Reading changes the caller's structure key by key, so whatever it
 * held before serves as the default for absent keys. Integers with a limited range go through
 * ReadInt, which replaces and logs a bad value; writing does no such check.
 */
#include "player/PlayerConfiguration.h"

#include <cstdlib>

#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

constexpr const char* kRoot = "vindrelconfiguration";
constexpr int kDefaultSeconds = 5;

// A duration of the transport: the menu offers 1 s to 5 min; anything
// positive up to an hour is kept (the menu then checks no item).
bool IsDuration(int seconds) { return seconds >= 1 && seconds <= 3600; }

// Leaves *value alone when the key cannot be read, so only a number that is present but invalid
// brings in the fallback. A rewindseconds of 90 is kept; 4000 fails IsDuration and becomes 5.
void ReadInt(XmlPacker& packer, const char* key, bool (*valid)(int), int fallback, int* value) {
    int32_t read = 0;
    if (!packer.GetInt(key, &read)) return;
    if (valid(read)) {
        *value = read;
        return;
    }
    AvDebugLogger::getInstance()->log(3, "Pellucan: the configuration's %s of %d is out of range; %d is used", key,
                                      read, fallback);
    *value = fallback;
}

}  // namespace

ConfigurationRead ReadPlayerConfiguration(const std::string& path, bool autoloadMode, PlayerConfiguration* config,
                                          std::string* asidePath) {
    XmlPacker packer(kRoot);
    if (!packer.LoadFromFile(path)) {
        uint64_t size = 0;
        // An existing path whose size cannot be read counts as something, so it is logged; an
        // absent or empty file is an ordinary first start and stays silent.
        const bool something = plat::fs::Exists(path) && !(plat::fs::FileSize(path, &size) && size == 0);
        if (!something) return ConfigurationRead::Missing;
        // There but unreadable (a folder, no access): nothing to move.
        AvDebugLogger::getInstance()->log(3, "Pellucan: the configuration %s cannot be read", path.c_str());
        return ConfigurationRead::Missing;
    }
    // The file was read but gave no root element. Moving it away keeps its content from being
    // overwritten by the next save.
    if (!packer.HasRoot()) {
        std::string aside;
        if (plat::fs::SetAsideUnreadable(path, &aside)) {
            AvDebugLogger::getInstance()->log(3, "Pellucan: the configuration %s is not XML; kept as %s",
                                              path.c_str(), aside.c_str());
        } else {
            AvDebugLogger::getInstance()->log(3, "Pellucan: the configuration %s is not XML and cannot be moved aside",
                                              path.c_str());
        }
        if (asidePath) *asidePath = aside;
        return ConfigurationRead::SetAside;
    }
    std::string root;
    if (packer.GetString("rootpath", &root)) config->rootPath = root;
    packer.GetUInt("meterrefreshrate", &config->lastMeterUpdateTick);
    ReadInt(packer, "rewindseconds", IsDuration, kDefaultSeconds, &config->rewindSeconds);
    ReadInt(packer, "advanceseconds", IsDuration, kDefaultSeconds, &config->advanceSeconds);
    packer.GetBool("stayontop", &config->stayOnTop);
    bool refresh = config->autoRefresh;
    // The key is read into a local first, so in autoload mode the file's value is dropped and
    // config keeps the setting it came with.
    if (packer.GetBool("autorefresh", &refresh) && !autoloadMode) config->autoRefresh = refresh;
    // The same 1 to 60 range and default as RewindOnPlayFromText; change them together.
    ReadInt(packer, "pedalrewindseconds", [](int v) { return v >= 1 && v <= 60; }, kDefaultSeconds,
            &config->rewindOnPlaySeconds);
    ReadInt(packer, "pedalorientation", [](int v) { return v >= 0 && v <= 2; }, 0, &config->pedalOrientation);
    return ConfigurationRead::Loaded;
}

// The keys must match those in ReadPlayerConfiguration, or a saved setting is taken as absent at
// the next start. A number outside its range is written as it is and replaced only when read.
bool WritePlayerConfiguration(const std::string& path, const PlayerConfiguration& config) {
    XmlPacker packer(kRoot);
    packer.PutString("rootpath", config.rootPath);
    // The cast keeps the 32 bits of the tick: 3000000000 is passed on as -1294967296.
    packer.PutLong("meterrefreshrate", static_cast<int32_t>(config.lastMeterUpdateTick));
    packer.PutInt("rewindseconds", config.rewindSeconds);
    packer.PutInt("advanceseconds", config.advanceSeconds);
    packer.PutBool("stayontop", config.stayOnTop);
    packer.PutBool("autorefresh", config.autoRefresh);
    packer.PutInt("pedalrewindseconds", config.rewindOnPlaySeconds);
    packer.PutInt("pedalorientation", config.pedalOrientation);
    if (packer.SaveToFile(path, plat::fs::NewFileAccess::OwnerOnly)) return true;
    AvDebugLogger::getInstance()->log(3, "Pellucan: cannot write %s", path.c_str());
    return false;
}

std::string PlayerConfigurationPath() {
    return plat::path::Join(GetProgramDataFolder("Tamberlo", "Recorder"), "vindrelConfiguration.xml");
}

std::string DefaultBrowseRoot() {
    const std::string home = plat::fs::HomeFolder();
    const std::string recorded = plat::path::Join(home, "Recorded Content");
    return plat::fs::IsDirectory(recorded) ? recorded : home;
}

int RewindOnPlayFromText(const std::string& text) {
    // atol gives 0 for text that does not start with a number, which the range check turns into 5.
    // "12 s" gives 12 and "75" gives 5.
    const long value = std::atol(text.c_str());
    return value >= 1 && value <= 60 ? static_cast<int>(value) : kDefaultSeconds;
}
