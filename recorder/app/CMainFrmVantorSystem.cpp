// The main window's start and stop of the recording system: the recorders'
// set-up as the session opens and the orderly stop.
#include <filesystem>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "platform/proc/process.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/app/FrameLiveState.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderSessionCommands.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"

// Runs on the session's engine thread once the device is open, before the
// recorders are made; the GUI thread does not touch the configuration while
// an open runs.
bool CMainFrmVantor::InitVirtualRecorders(int32_t inputs, int32_t rate, std::string* error) {
    Log(plat::Format("--- CMainFrmVantor::SystemStart(), ASIO stream input channel count = %d", inputs));
    const int32_t configuredRate = config_.SamplingRate;
    if (configuredRate > 0 && configuredRate != rate)
        Log(plat::Format("--- CMainFrmVantor::SystemStart(), Configured sample rate=%d, Device default rate=%d, "
                         "resampling from the device's rate %d",
                         configuredRate, rate, rate));
    config_.DeviceChannelCount = inputs;
    for (int i = 0; i < config_.GetVirtualRecorderConfigurationCount(); ++i) {
        CRecorderConfig* recorder = config_.GetVirtualRecorderConfiguration(i);
        Log(" * InitVirtualRecorders, Initializing virtual recorder " + recorder->Location);
        // A recorder without channels records nothing: the record command
        // says so, and the configuration program is where channels are made.
        if (recorder->GetChannelCount() == 0) Log("WARNING: There are currently no channels configured!");
        if (recorder->GetChannelCount() > inputs) {
            Log(plat::Format(" * InitVirtualRecorders, Virtual channel count greater than available inputs. virtual "
                             "count=%d, actual count=%d",
                             recorder->GetChannelCount(), inputs));
            while (recorder->GetChannelCount() > inputs) recorder->RemoveChannel(recorder->GetChannelCount() - 1);
        }
        // A channel mapping an input the device does not have would record
        // silence from it without a sign: the input leaves the map.
        for (int c = 0; c < recorder->GetChannelCount(); ++c) {
            ChxVirtualChannel* channel = recorder->GetChannel(c);
            if (channel == nullptr) continue;
            std::vector<int32_t> kept;
            for (int32_t input : channel->GetMap()) {
                if (input < inputs) {
                    kept.push_back(input);
                    continue;
                }
                Log(plat::Format(" * InitVirtualRecorders, channel %d \"%s\" maps input %d, which the device does not "
                                 "have (%d inputs); the input is removed from its map",
                                 c, channel->description.c_str(), input, inputs));
            }
            if (kept.size() == channel->GetMap().size()) continue;
            channel->RemoveAllMaps();
            for (int32_t input : kept) channel->AddMap(input);
            if (kept.empty())
                LogError(plat::Format("WARNING: channel %d \"%s\" records no input of this device", c,
                                      channel->description.c_str()));
        }
    }
    Log(" * InitVirtualRecorders, - EXIT");
    if (!SaveConfig()) {
        *error = "ERROR: The recorder settings could not be saved!";
        return false;
    }
    return true;
}

void CMainFrmVantor::SetPanelErrorText(const std::string& text) {
    startupErrorText_ = text;
    for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->update();
}
