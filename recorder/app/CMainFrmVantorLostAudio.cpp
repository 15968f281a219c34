// The recorder window's account of lost audio: the strip under the panel
// and one log line per event, from the session's once-a-second snapshot.
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/LostAudioBanner.h"
#include "recorder/app/LostAudioNotice.h"

void CMainFrmVantor::ShowLostAudio(const RecordingSessionStatus& status) {
    if (!lostAudio_) lostAudio_ = std::make_unique<LostAudioNotice>();
    std::vector<std::string> lines;
    const bool changed = lostAudio_->Update(status, &lines);
    for (const std::string& line : lines) LogError(" * " + line);
    if (!changed) return;
    if (!lostAudioBanner_) {
        lostAudioBanner_ = new LostAudioBanner(client_, PanelsWidth());
    }
    if (lostAudioBanner_->Show(lostAudio_->Current())) RecalcFrameLayout();
}

int CMainFrmVantor::BelowPanel() const {
    int top = PanelsBottom();
    if (lostAudioBanner_ && lostAudioBanner_->isVisible()) top += lostAudioBanner_->height();
    return top;
}
