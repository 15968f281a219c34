// The player's settings file, vindrelConfiguration.xml in the settings
// folder (PlayerConfiguration): read once by Initialize, written by the close
// path and by OK of the configuration dialog.
#include <algorithm>

#include "player/ConfigurationDialog.h"
#include "player/PlayerConfiguration.h"
#include "player/PlaybackMessages.h"
#include "player/VindrelUserInterface.h"
#include "platform/gui/message_box.h"

PlayerConfiguration VindrelUserInterface::CurrentConfiguration() const {
    PlayerConfiguration config;
    config.rootPath = configuredRootPath_;
    config.lastMeterUpdateTick = lastMeterUpdateTick_;
    config.rewindSeconds = rewindSeconds_;
    config.advanceSeconds = advanceSeconds_;
    config.stayOnTop = stayOnTop_;
    config.autoRefresh = autoRefresh_;
    config.rewindOnPlaySeconds = rewindOnPlaySeconds_;
    config.pedalOrientation = pedalOrientation_;
    return config;
}

void VindrelUserInterface::LoadConfiguration() {
    PlayerConfiguration config = CurrentConfiguration();
    if (ReadPlayerConfiguration(PlayerConfigurationPath(), autoloadMode_, &config) != ConfigurationRead::Loaded) {
        // Missing, or not XML and kept aside: the defaults hold.
        configuredRootPath_.clear();
        rootPath_ = DefaultBrowseRoot();
        stayOnTop_ = false;
        autoRefresh_ = true;
        return;
    }
    configuredRootPath_ = config.rootPath;
    rootPath_ = configuredRootPath_.empty() ? DefaultBrowseRoot() : configuredRootPath_;
    lastMeterUpdateTick_ = config.lastMeterUpdateTick;
    rewindSeconds_ = config.rewindSeconds;
    advanceSeconds_ = config.advanceSeconds;
    stayOnTop_ = config.stayOnTop;
    autoRefresh_ = config.autoRefresh;
    rewindOnPlaySeconds_ = config.rewindOnPlaySeconds;
    pedalOrientation_ = config.pedalOrientation;
}

bool VindrelUserInterface::SaveConfiguration() {
    if (WritePlayerConfiguration(PlayerConfigurationPath(), CurrentConfiguration())) return true;
    // Said once a run: the settings of this session are not kept.
    if (!saveFailureShown_) {
        saveFailureShown_ = true;
        plat::gui::MessageBox(this, "The player's settings could not be saved to " + PlayerConfigurationPath() + ".",
                              windowTitle().toStdString(), plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
    }
    return false;
}

intptr_t VindrelUserInterface::RunConfigurationDialog() {
    ConfigurationDialog dialog(this, CurrentConfiguration(), meterRefreshMilliseconds_);
    if (dialog.exec() != QDialog::Accepted) return 0;
    const PlayerConfiguration& chosen = dialog.Configuration();
    configuredRootPath_ = chosen.rootPath;
    rootPath_ = chosen.rootPath;
    SetMeterRefreshMilliseconds(static_cast<uint32_t>(std::max(0, dialog.MeterRefreshMilliseconds())));
    stayOnTop_ = chosen.stayOnTop;
    SetTopMost(stayOnTop_);
    if (videoWindow_) videoWindow_->SetTopMost(stayOnTop_);
    if (chosen.autoRefresh != autoRefresh_) {
        // The open session's live refresh starts, or stops and is joined, on
        // the feeder's thread.
        autoRefresh_ = chosen.autoRefresh;
        PostToFeeder(feeder_msg::kLiveRefresh, autoRefresh_ ? 1 : 0);
    }
    rewindOnPlaySeconds_ = chosen.rewindOnPlaySeconds;
    rewindSeconds_ = chosen.rewindSeconds;
    advanceSeconds_ = chosen.advanceSeconds;
    pedalOrientation_ = chosen.pedalOrientation;
    ApplyPedalSettings();
    SaveConfiguration();
    return 1;
}
