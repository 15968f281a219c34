// The main window's network services: remote configuration over TCP on the
// configured port and UDP discovery, started with the system and stopped
// before the session and its recorders go.
#include "platform/fmt/c_format.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/network/NetworkSettings.h"
#include "recorder/network/RecorderNetworkServices.h"

namespace {
constexpr const char* kRemoteConfigurationMessage = "Ostravel_RemoteConfigurationWritten";
uint32_t RemoteConfigurationMessage() { return plat::msg::RegisterMessage(kRemoteConfigurationMessage); }
}  // namespace

void CMainFrmVantor::StartNetworkServices(std::unique_ptr<CCoreRecorderConfig> saved, const NetworkSettings& settings,
                                          const std::vector<std::string>& settingsNotes) {
    if (netServices_) return;
    netHost_ = std::make_unique<FrameRemoteConfigurationHost>(Target(), RemoteConfigurationMessage(), this);
    target_.On(RemoteConfigurationMessage(),
               [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) { return OnRemoteConfiguration(); });
    if (saved)
        netHost_->Replace(std::move(saved));
    else
        LogError(" * SystemStart, the network services start without the saved settings");
    for (const std::string& note : settingsNotes) Log(" * SystemStart, network settings: " + note);
    Log(plat::Format(" * SystemStart, Starting Udp/Ip broadcast discovery listener on port:%d",
                     settings.discoveryRequestPort));
    Log(plat::Format(" * SystemStart, Starting Tcp/Ip listener on port:%d", config_.ConnectionPort));
    netServices_ = std::make_unique<RecorderNetworkServices>();
    if (!netServices_->Start(netHost_.get(), settings, config_.ConnectionPort, this)) {
        LogError("***ERROR - CMainFrmVantor::SystemStart(), the network services could not start");
        netServices_.reset();
        netHost_.reset();
    }
}

// A remote client replaced CoreRecorderConfig.xml. Without a session the
// frame reads it back at once, as at start-up. While a session exists its
// recorders work on the running configuration's recorder entries, which a
// reload would replace under them: the file stays as written and is read at
// the next start.
intptr_t CMainFrmVantor::OnRemoteConfiguration() {
    // A write that arrives while the window closes is read at the next start.
    if (closing_) return 0;
    if (session_) {
        Log(" * Remote configuration written; it takes effect when the recorder next starts");
        return 0;
    }
    Log(" * Remote configuration written; reloading");
    LoadConfig();
    return 0;
}
