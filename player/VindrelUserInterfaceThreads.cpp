// The threads the main window owns: started by Initialize, stopped and
// joined by StopThreads (from Shutdown, or the destructor) before anything
// they use goes. Each reaches the window only by posting to its target.
#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "platform/messages/message_target.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"

namespace {
constexpr int kTickMilliseconds = 200;
constexpr int kJogMilliseconds = 10;
}  // namespace

void VindrelUserInterface::StartThreads() {
    stopThreads_.Reset();
    // The feeder takes its requests as thread messages; until playback
    // arrives it answers only the quit request.
    feederQueue_ = std::make_unique<plat::msg::QueueTarget>();
    UseFeederTarget(feederQueue_->Id());
    feederThread_.Start("Feeder", [queue = feederQueue_.get()] {
        plat::msg::Message m;
        while (queue->Get(&m, -1)) {
            if (m.id == player_msg::kFeederQuit) return;
        }
    });
    // The jog thread turns a held rewind or advance into repeated seeks; it
    // looks at the jog state every 10 ms.
    jogThread_.Start("Jog", [this] {
        while (!stopThreads_.Wait(kJogMilliseconds)) {
            (void)jogState_.load();
        }
    });
    // Exactly one tick thread: it asks the window to look at its
    // annotation database every 200 ms.
    tickThread_.Start("Tick", [this, target = MessageTarget()] {
        while (!stopThreads_.Wait(kTickMilliseconds)) plat::msg::PostMessage(target, player_msg::kTick, 0, 0);
    });
}

void VindrelUserInterface::StopThreads() {
    stopThreads_.Set();
    if (feederQueue_) plat::msg::PostMessage(feederQueue_->Id(), player_msg::kFeederQuit, 0, 0);
    feederThread_.Join();
    jogThread_.Join();
    tickThread_.Join();
    feederQueue_.reset();
    // The audio player joins its output thread as it goes.
    if (videoWindow_) videoWindow_->hide();
    videoWindow_.reset();
    audioPlayer_.reset();
}

int VindrelUserInterface::RunningThreads() const {
    return static_cast<int>(feederThread_.Joinable()) + static_cast<int>(jogThread_.Joinable()) +
           static_cast<int>(tickThread_.Joinable());
}
