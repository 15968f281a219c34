// The main window's side of playback: opening a session through the feeder
// and showing what the feeder, the live refresh and the audio player's
// output thread post back. Everything here runs on the GUI thread.
#include <QAction>

#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"

namespace {
constexpr int kHideVideoItem = 32806;
}  // namespace

void VindrelUserInterface::RoutePlaybackMessages() {
    plat::msg::QtTarget& target = Target();
    target.On(playback_msg::kSessionOpened, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (auto* opened = p.As<OpenedSession>()) ShowOpenedSession(opened->info, std::move(opened->annotations));
        return intptr_t{1};
    });
    target.On(playback_msg::kAnnotationsLoaded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (auto* loaded = p.As<AnnotationsLoaded>()) ShowAnnotations(std::move(loaded->annotations));
        return intptr_t{1};
    });
    target.On(playback_msg::kTimeLineChanged, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        if (auto* update = p.As<TimeLineUpdate>()) {
            ShowRanges(update->blocks);
            SetChannelCount(update->channelCount);
        }
        return intptr_t{1};
    });
    target.On(playback_msg::kPlayButton, [this](plat::msg::WParam w, plat::msg::LParam, plat::msg::Payload&) {
        ShowPlayButton(w != 0);
        return intptr_t{1};
    });
    target.On(playback_msg::kChunkPlayed, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        if (timeSlider_.SetPlayTime(timeline_.PlayTime())) {
            if (Win32_WindowlessBase* slider = FindControl(player_id::kTimeSlider)) slider->Invalidate();
        }
        return intptr_t{1};
    });
    target.On(playback_msg::kMetersChanged, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        if (metersChanged_) metersChanged_(*strip_.GetLevels());
        return intptr_t{1};
    });
    target.On(playback_msg::kFollowAnnotation, [this](plat::msg::WParam w, plat::msg::LParam, plat::msg::Payload&) {
        const int row = static_cast<int>(w);
        if (annotationList_ && row < annotationList_->ItemCount()) {
            annotationList_->selectRow(row);
            annotationList_->scrollTo(annotationList_->model()->index(row, 0));
        }
        return intptr_t{1};
    });
}

void VindrelUserInterface::SelectSession(std::string rootPath, std::string location, int year, int month,
                                         int day) {
    SessionRequest request;
    // The autoload session is the one the recorder named; any other session
    // opened in this run is an ordinary one (its own database, its own zone).
    request.autoloadSession = autoloadMode_ && location == autoloadLocation_ && year == autoloadYear_ &&
                              month == autoloadMonth_ && day == autoloadDay_ && rootPath == autoloadRootPath_;
    request.rootPath = std::move(rootPath);
    request.location = std::move(location);
    request.year = year;
    request.month = month;
    request.day = day;
    request.autoRefresh = autoRefresh_;
    rootPath_ = request.rootPath;
    SetSessionCaption("Loading session ...");
    if (feeder_) feeder_->OpenSession(request);
}

void VindrelUserInterface::LoadAnnotations() {
    if (feeder_) feeder_->Post(feeder_msg::kReloadAnnotations);
}

void VindrelUserInterface::SetChannelCount(int count) {
    if (count < 0) return;
    if (!strip_.SetChannelCount(static_cast<size_t>(count))) return;
    if (channelCountChanged_) channelCountChanged_(count);
    update();
}

void VindrelUserInterface::SetFollowPlay(bool on) {
    followPlay_ = on;
    if (callbacks_) callbacks_->SetFollowPlay(on);
}

void VindrelUserInterface::SetMeterRefreshMilliseconds(uint32_t ms) {
    meterRefreshMilliseconds_ = static_cast<int>(ms);
    if (callbacks_) callbacks_->SetMeterRefreshMilliseconds(ms);
}

void VindrelUserInterface::ShowRanges(const std::list<TimeBlock>& blocks) {
    timeSlider_.ClearRanges();
    for (const TimeBlock& b : blocks) timeSlider_.AddRange(b.start, b.end, b.sealed);
    if (Win32_WindowlessBase* slider = FindControl(player_id::kTimeSlider)) slider->Invalidate();
}

void VindrelUserInterface::ShowOpenedSession(SessionInfo info, std::unique_ptr<player::ChxSession> annotations) {
    session_ = std::move(info);
    SetSessionCaption(session_.caption);
    ShowRanges(session_.blocks);
    timeSlider_.SetTzOffsetSeconds(session_.utcOffsetSeconds);
    if (!session_.blocks.empty()) {
        timeSlider_.SetPlayTime(session_.blocks.front().start);
        timeSlider_.SetSelectionStart(session_.blocks.front().start);
        timeSlider_.SetSelectionEnd(session_.blocks.back().end);
        // Without recorded blocks the strip stays as it was.
        SetChannelCount(session_.channelCount);
    }
    videoHidden_ = !session_.hasVideo;
    if (QAction* item = mainMenu_ ? FindMenuItem(mainMenu_, kHideVideoItem) : nullptr) item->setChecked(videoHidden_);
    if (videoWindow_) videoWindow_->setVisible(!videoHidden_);
    ShowAnnotations(std::move(annotations));
    ShowPlayButton(false);
    update();
}

void VindrelUserInterface::ShowAnnotations(std::unique_ptr<player::ChxSession> annotations) {
    sessionAnnotations_ = annotations ? std::move(annotations) : std::make_unique<player::ChxSession>();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(sessionAnnotations_->GetAnnotationCount()));
    for (int i = 0; i < sessionAnnotations_->GetAnnotationCount(); ++i) times.push_back(sessionAnnotations_->GetAnnotation(i)->UtcSeconds());
    timeline_.SetAnnotationTimes(std::move(times));
    if (callbacks_) callbacks_->ResetFollow();
    if (annotationList_) annotationList_->SetItemCount(sessionAnnotations_->GetAnnotationCount());
}

void VindrelUserInterface::ShowPlayButton(bool playing) {
    auto* button = dynamic_cast<Win32_WindowlessPushButton*>(FindControl(player_id::kPlay));
    if (!button) return;
    if (playing) {
        button->Press();
        button->SetLatched();
    } else {
        button->Release();
        button->ClearLatched();
    }
}
