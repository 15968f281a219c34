#pragma once
#include <cstdint>
#include <string>

// The player's settings as vindrelConfiguration.xml holds them: root
// "vindrelconfiguration", one element per key, written in this order:
// rootpath, meterrefreshrate, rewindseconds, advanceseconds, stayontop,
// autorefresh, pedalrewindseconds, pedalorientation.
struct PlayerConfiguration {
    // The configured default browse location; "" when none was set.
    std::string rootPath;
    // A millisecond tick count of the last meter update, as earlier files
    // hold it under "meterrefreshrate"; never an interval.
    uint32_t lastMeterUpdateTick = 0;
    int rewindSeconds = 5;
    int advanceSeconds = 5;
    bool stayOnTop = false;
    bool autoRefresh = true;
    // "Rewind on Play (seconds)", 1 to 60, stored as "pedalrewindseconds".
    int rewindOnPlaySeconds = 5;
    // Pedal layout 0, 1 or 2.
    int pedalOrientation = 0;

    bool operator==(const PlayerConfiguration&) const = default;
};

enum class ConfigurationRead {
    Loaded,    // the file was read; absent keys kept their values
    Missing,   // no file (or an empty one): nothing read
    SetAside,  // not XML: moved aside, never written over; nothing read
};

// Reads the file at path into *config. A key that is absent leaves its
// value; a value out of its range takes the default and is logged. With
// autoloadMode the file's autorefresh is not read (a live session opened by
// the recorder keeps refreshing). A file that is not XML is moved aside
// (its new name in *asidePath when given).
ConfigurationRead ReadPlayerConfiguration(const std::string& path, bool autoloadMode, PlayerConfiguration* config,
                                          std::string* asidePath = nullptr);
// Replaces the file atomically; false (the old file kept) when it cannot.
bool WritePlayerConfiguration(const std::string& path, const PlayerConfiguration& config);

// vindrelConfiguration.xml in the settings folder.
std::string PlayerConfigurationPath();
// Where browsing starts without a configured root: the recorder's default
// folder "~/Recorded Content" when it exists, else the home folder.
std::string DefaultBrowseRoot();
// The "Rewind on Play (seconds)" field's text as a value: a number from 1
// to 60, else 5.
int RewindOnPlayFromText(const std::string& text);
