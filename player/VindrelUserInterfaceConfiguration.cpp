// The player's settings file, vindrelConfiguration.xml in the settings
// folder: read once by Initialize, written by the close path.
#include <cstdio>
#include <filesystem>

#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "player/VindrelUserInterface.h"

namespace {
constexpr const char* kConfigurationFile = "vindrelConfiguration.xml";

std::string ConfigurationPath() {
    return plat::path::Join(GetProgramDataFolder("Tamberlo", "Recorder"), kConfigurationFile);
}
}  // namespace

void VindrelUserInterface::LoadConfiguration() {
    const std::string path = ConfigurationPath();
    XmlPacker packer("vindrelconfiguration");
    if (!packer.LoadFromFile(path) || !packer.HasRoot()) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            // Never written over: kept aside, and the defaults hold.
            const std::string aside = path + ".unreadable";
            std::filesystem::rename(path, aside, error);
            AvDebugLogger::getInstance()->log(3, "Pellucan: %s cannot be read; kept as %s", path.c_str(),
                                              aside.c_str());
        }
        rootPath_ = plat::fs::HomeFolder();
        stayOnTop_ = false;
        autoRefresh_ = true;
        return;
    }
    std::string root;
    if (packer.GetString("rootpath", &root)) {
        configuredRootPath_ += root;
        rootPath_ = configuredRootPath_;
    }
    packer.GetUInt("meterrefreshrate", &lastMeterUpdateTick_);
    int32_t value = 0;
    if (packer.GetInt("rewindseconds", &value)) rewindSeconds_ = value;
    if (packer.GetInt("advanceseconds", &value)) advanceSeconds_ = value;
    packer.GetBool("stayontop", &stayOnTop_);
    bool refresh = autoRefresh_;
    if (packer.GetBool("autorefresh", &refresh) && !autoloadMode_) autoRefresh_ = refresh;
    if (packer.GetInt("pedalrewindseconds", &value)) rewindStepSeconds_ = value;
    if (packer.GetInt("pedalorientation", &value)) pedalOrientation_ = value;
}

bool VindrelUserInterface::SaveConfiguration() {
    XmlPacker packer("vindrelconfiguration");
    packer.PutString("rootpath", configuredRootPath_);
    packer.PutLong("meterrefreshrate", static_cast<int32_t>(lastMeterUpdateTick_));
    packer.PutInt("rewindseconds", rewindSeconds_);
    packer.PutInt("advanceseconds", advanceSeconds_);
    packer.PutBool("stayontop", stayOnTop_);
    packer.PutBool("autorefresh", autoRefresh_);
    packer.PutInt("pedalrewindseconds", rewindStepSeconds_);
    packer.PutInt("pedalorientation", pedalOrientation_);
    const std::string path = ConfigurationPath();
    if (packer.SaveToFile(path)) return true;
    AvDebugLogger::getInstance()->log(3, "Pellucan: cannot write %s", path.c_str());
    return false;
}
