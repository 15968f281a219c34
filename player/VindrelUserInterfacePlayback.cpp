// The main window's side of playback: opening a session through the feeder
// and showing what the feeder, the live refresh and the audio player's
// output thread post back. Everything here runs on the GUI thread.
#include <QAction>
#include <optional>

#include "player/AnnotationDesk.h"
#include "player/PlaybackCallbacks.h"
#include "player/PlaybackFeeder.h"
#include "player/PlayerMenus.h"
#include "player/PlayerMessages.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"

namespace {
constexpr int kHideVideoItem = 32806;
}  // namespace

// Each handler runs when its posted message is dispatched and returns 1. A payload of another type
// makes As() return null, and the handler then skips that update instead of reading it.
void VindrelUserInterface::RoutePlaybackMessages() {
    plat::msg::QtTarget& target = Target();
    target.On(playback_msg::kSessionOpened, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        // The day the feeder read (for the offset too) goes to the
        // annotation desk, which lists, watches and saves it from now on.
        if (auto* opened = p.As<OpenedSession>()) ShowOpenedSession(opened->info, &opened->annotations);
        // Runs after ShowOpenedSession because it compares the range asked for with the new
        // session_.sealedBlocks. It stands outside the payload check, so a pending reload ends
        // here in any case; otherwise SealerBusy() would stay true and the sealer's commands stay
        // off.
        OnSessionShownForSealer();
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
        // WParam is 1 for playing and 0 for paused. The jog thread posts this too, as it must not
        // touch the button from its own thread.
        ShowPlayButton(w != 0);
        return intptr_t{1};
    });
    target.On(playback_msg::kChunkPlayed, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        // Through the control when there is one: it keeps its clock and
        // marker with the model.
        if (timeSliderControl_) {
            // The message carries no time. The position is read from the shared timeline when the
            // message is handled, so a late message still shows the current one.
            timeSliderControl_->SetPlayTime(timeline_.PlayTime());
        } else if (timeSlider_.SetPlayTime(timeline_.PlayTime())) {
            if (Win32_WindowlessBase* slider = FindControl(player_id::kTimeSlider)) slider->Invalidate();
        }
        return intptr_t{1};
    });
    target.On(playback_msg::kMetersChanged, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        // The levels are read from the strip now, not taken from the message.
        if (metersChanged_) metersChanged_(*strip_.GetLevels());
        return intptr_t{1};
    });
    target.On(playback_msg::kFollowAnnotation, [this](plat::msg::WParam w, plat::msg::LParam, plat::msg::Payload&) {
        const int row = static_cast<int>(w);
        // The row was chosen before the message was handled. If the list has become shorter since,
        // a row past its end is dropped.
        if (annotationList_ && row < annotationList_->ItemCount()) {
            annotationList_->selectRow(row);
            annotationList_->scrollTo(annotationList_->model()->index(row, 0));
        }
        return intptr_t{1};
    });
}

void VindrelUserInterface::SelectSession(std::string rootPath, std::string location, int year, int month,
                                         int day) {
    // This comparison has to come before the moves below, which leave rootPath and location
    // without their text. All six conditions must hold: the same location and root on another day
    // is an ordinary session.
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
    // Copied from the request, since the parameter has already been moved from.
    rootPath_ = request.rootPath;
    SetSessionCaption("Loading session ...");
    // Opening only starts here. The loading caption stays until kSessionOpened brings
    // ShowOpenedSession, which also clears openingSession_.
    if (feeder_) openingSession_ = feeder_->OpenSession(request);
}

void VindrelUserInterface::LoadAnnotations() {
    if (annotations_) annotations_->Reload();
}

void VindrelUserInterface::SetChannelCount(int count) {
    // A negative count must stop here: cast to size_t, -1 would become the largest possible count.
    if (count < 0) return;
    // When the strip returns false, listeners are not told and nothing is repainted. Live
    // refreshes pass through here repeatedly.
    if (!strip_.SetChannelCount(static_cast<size_t>(count))) return;
    if (channelCountChanged_) channelCountChanged_(count);
    update();
}

void VindrelUserInterface::SetFollowPlay(bool on) {
    // The setting is kept in the window as well because callbacks_ exists only between
    // StartThreads and StopThreads. StartThreads hands the kept value to each new object, so a
    // choice made earlier is not lost.
    followPlay_ = on;
    if (callbacks_) callbacks_->SetFollowPlay(on);
}

void VindrelUserInterface::SetMeterRefreshMilliseconds(uint32_t ms) {
    meterRefreshMilliseconds_ = static_cast<int>(ms);
    if (callbacks_) callbacks_->SetMeterRefreshMilliseconds(ms);
}

// Replaces every range on the slider, so callers must pass the complete list, not just the new
// blocks. An empty list leaves the slider without ranges.
void VindrelUserInterface::ShowRanges(const std::list<TimeBlock>& blocks) {
    if (timeSliderControl_) {
        // The control writes its start and end labels as the ranges come.
        timeSliderControl_->ClearRanges();
        for (const TimeBlock& b : blocks) timeSliderControl_->AddRange(b.start, b.end, b.sealed, false);
        timeSliderControl_->Invalidate();
        return;
    }
    timeSlider_.ClearRanges();
    for (const TimeBlock& b : blocks) timeSlider_.AddRange(b.start, b.end, b.sealed);
    if (Win32_WindowlessBase* slider = FindControl(player_id::kTimeSlider)) slider->Invalidate();
}

// Also runs for a session that failed to open: the caption and ranges are still shown, but the
// annotation desk is closed and playback does not start. The annotations pointer refers into the
// message payload, which belongs to the caller.
void VindrelUserInterface::ShowOpenedSession(SessionInfo info, DayAnnotations* annotations) {
    openingSession_ = false;
    session_ = std::move(info);
    SetSessionCaption(session_.caption);
    ShowRanges(session_.blocks);
    if (timeSliderControl_) {
        timeSliderControl_->SetTzOffsetSeconds(session_.utcOffsetSeconds);
    } else {
        timeSlider_.SetTzOffsetSeconds(session_.utcOffsetSeconds);
    }
    // front() and back() need at least one block. With blocks 100 to 200 and 250 to 400, play time
    // and selection start become 100 and selection end 400, so the selection spans the gap. With
    // no blocks, the earlier marks remain.
    if (!session_.blocks.empty()) {
        if (timeSliderControl_) {
            timeSliderControl_->SetPlayTime(session_.blocks.front().start);
            timeSliderControl_->SetSelectionStart(session_.blocks.front().start);
            timeSliderControl_->SetSelectionEnd(session_.blocks.back().end);
        } else {
            timeSlider_.SetPlayTime(session_.blocks.front().start);
            timeSlider_.SetSelectionStart(session_.blocks.front().start);
            timeSlider_.SetSelectionEnd(session_.blocks.back().end);
        }
        // Without recorded blocks the strip stays as it was.
        SetChannelCount(session_.channelCount);
    }
    // Set anew for each session, so an earlier choice to hide or show the video does not carry
    // over.
    videoHidden_ = !session_.hasVideo;
    // The check mark means hidden: a session without video shows the item checked.
    if (QAction* item = mainMenu_ ? FindMenuItem(mainMenu_, kHideVideoItem) : nullptr) item->setChecked(videoHidden_);
    if (videoWindow_) videoWindow_->setVisible(!videoHidden_);
    if (annotations_) {
        if (session_.opened) {
            AnnotationDesk::Place place{session_.request.rootPath, session_.request.location, session_.request.year,
                                        session_.request.month, session_.request.day};
            // The autoload session's times are this computer's zone at its date.
            annotations_->Open(place, session_.utcOffsetSeconds, session_.request.autoloadSession, annotations);
        } else {
            // Keeps the desk from staying on the previous session's day when this one did not
            // open.
            annotations_->Close();
        }
    }
    // Released before the possible Play() below, so that this reset cannot undo what starting
    // playback shows.
    ShowPlayButton(false);
    if (playWhenShown_) {
        // Cleared even if the session did not open; otherwise the request would start some later
        // session by itself.
        playWhenShown_ = false;
        if (session_.opened) Play();
    }
    update();
}

void VindrelUserInterface::ShowAnnotationTimes() {
    // Entry i is the time of annotation i in the listed session. The vector is filled first and
    // handed over in one step; without a desk it stays empty, which clears the timeline's earlier
    // times.
    std::vector<double> times;
    if (annotations_) {
        const player::ChxSession& listed = annotations_->Session();
        times.reserve(static_cast<size_t>(listed.GetAnnotationCount()));
        for (int i = 0; i < listed.GetAnnotationCount(); ++i) times.push_back(listed.GetAnnotation(i)->UtcSeconds());
    }
    timeline_.SetAnnotationTimes(std::move(times));
    // Comes after the new times are in place, so following starts afresh on them and not on the
    // replaced list.
    if (callbacks_) callbacks_->ResetFollow();
}

void VindrelUserInterface::ShowPlayButton(bool playing) {
    // The cast gives null both for a missing control and for one that is not a push button, and
    // the call then does nothing.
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
