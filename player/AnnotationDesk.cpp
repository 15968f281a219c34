/*
 * Keeps one day's annotations in step between the database file, the list and the typed entry.
 * Open takes a day already read or starts a background read; the worker posts a snapshot, and
 * TakeSnapshot makes it the session unless something newer has overtaken it. OnTick starts another
 * read when the file's version changes. Adding and deleting change the session in memory first and
 * then save it, and a failed save leaves unsaved_ set for a later retry. The counter saves_ ties
 * this together: Close and each save attempt raise it, which makes reads begun earlier stale.
 */
#include "player/AnnotationDesk.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <cstdio>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "player/PlayerMenus.h"
#include "player/kit/TimeSliderModel.h"
#include "player/kit/Win32_WindowlessTextDisplay.h"
#include "player/kit/chxAnnotationsList.h"

namespace {

constexpr const char* kNoStamp = "--:--:--";

// The format must hold exactly three int conversions. Output beyond 31 characters is cut off,
// which the time and date formats used here stay well below.
std::string TwoDigits(const char* format, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// "hh:mm:ss AM" on the 12-hour clock: hour 0 is 12 AM, 12 is 12 PM.
std::string TwelveHourText(int hour, int minute, int second) {
    const char* suffix = hour < 12 ? "AM" : "PM";
    // Hour 15 is shown as 15 - 12 = 3, which the format pads to 03.
    const int shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    return TwoDigits("%.2d:%.2d:%.2d ", shown, minute, second) + suffix;
}

// The annotation as the delete question names it: its text (its speaker
// when it has none), long ones cut short.
std::string DeletedText(const player::ChxAnnotation& a) {
    constexpr size_t kShown = 60;
    std::string text = a.event.empty() ? a.labeldata : a.event;
    if (text.size() > kShown) {
        // The limit counts bytes, not characters. If a two-byte character occupies bytes 59 and
        // 60, byte 60 is a continuation byte, so the cut moves back to 59 and drops the whole
        // character.
        size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        text = text.substr(0, cut) + "\u2026";
    }
    return text;
}

}  // namespace

// What the worker read, and the saves it came after.
struct AnnotationDesk::Snapshot {
    DayAnnotations day;
    // The value of saves_ when the read began; TakeSnapshot accepts the snapshot only while the
    // two are still equal.
    uint64_t generation = 0;
};

AnnotationDesk::AnnotationDesk(const Widgets& widgets, TimeSliderModel* slider)
    : w_(widgets), slider_(slider), session_(std::make_unique<player::ChxSession>()) {
    target_.On(kSnapshotReady, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        // Release hands the snapshot over to the unique_ptr, so it is freed whether it is used or
        // discarded.
        TakeSnapshot(std::unique_ptr<Snapshot>(static_cast<Snapshot*>(payload.Release())));
        return intptr_t{1};
    });
    target_.On(kAddAnnotation, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        AddTypedAnnotation();
        return intptr_t{1};
    });
    if (w_.list) {
        w_.list->SetItemCount(0);
        // The list holds no text of its own: each cell is looked up in the current session_. Any
        // change to the session must therefore be followed by ShowCount, or the list keeps an old
        // row count.
        w_.list->SetCellText([this](int row, int column) -> std::string {
            const player::ChxAnnotation* a = session_->GetAnnotation(row);
            if (!a) return {};
            return column == 0 ? a->displaytime : column == 1 ? a->labeldata : column == 2 ? a->event : "";
        });
        w_.list->OnDoubleClick([this](int row) { SeekToRow(row); });
        w_.list->OnRightClick([this] {
            if (contextMenu_) contextMenu_();
        });
    }
    for (QLineEdit* edit : {w_.speaker, w_.event}) {
        if (edit) edit->installEventFilter(this);
    }
    // Brings the fields into line with the initial editsAllowed_ before the user sees them.
    ShowEditsAllowed();
    if (w_.speaker) {
        QObject::connect(w_.speaker, &QLineEdit::textEdited, this, [this](const QString& t) { OnSpeakerEdited(t); });
    }
}

AnnotationDesk::~AnnotationDesk() {
    for (QLineEdit* edit : {w_.speaker, w_.event}) {
        if (edit) edit->removeEventFilter(this);
    }
    // Waits for a read still in progress. The worker uses only copies and the target's id, never
    // this object.
    worker_.Join();
}

void AnnotationDesk::Open(const Place& place, int32_t zoneOffsetSeconds, bool autoload, DayAnnotations* read) {
    // Must come first: it raises saves_, so both the reload and the handed-over snapshot below
    // carry the new generation.
    Close();
    place_ = place;
    zoneOffset_ = zoneOffsetSeconds;
    autoload_ = autoload;
    open_ = true;
    if (read == nullptr || !read->session) {
        StartReload();
        return;
    }
    // A day of tens of thousands of entries is read once per opening.
    auto snapshot = std::make_unique<Snapshot>();
    // The caller's day is moved from, so its session must not be used afterwards.
    snapshot->day = std::move(*read);
    snapshot->generation = saves_;
    // Goes through the same path as a background read, so the list, the broken state and the
    // watched version are set in one place.
    TakeSnapshot(std::move(snapshot));
}

void AnnotationDesk::Close() {
    ++saves_;  // a snapshot still on its way belongs to the previous session
    open_ = false;
    session_ = std::make_unique<player::ChxSession>();
    databaseFolder_.clear();
    databasePath_.clear();
    watched_.reset();
    broken_ = unsaved_ = changed_ = false;
    reloadPending_ = false;
    ShowCount();
}

void AnnotationDesk::StartReload() {
    if (!open_) return;
    // One read runs at a time. The worker stays joinable until TakeSnapshot joins it, even when
    // its thread has finished, so a request made in between is only remembered and is served from
    // there.
    if (worker_.Joinable()) {
        reloadPending_ = true;
        return;
    }
    reloadPending_ = false;
    // Copied so that a later Open or Close cannot change the place while the worker reads it.
    const Place place = place_;
    const uint64_t generation = saves_;
    const plat::msg::TargetId target = target_.Id();
    worker_.Start("annotations", [place, generation, target] {
        auto snapshot = std::make_unique<Snapshot>();
        snapshot->generation = generation;
        snapshot->day = LoadDayAnnotations(place.archiveLocations, place.location, place.year, place.month, place.day);
        plat::msg::PostMessage(target, kSnapshotReady, 0, 0, plat::msg::Payload::Of(std::move(snapshot)));
    });
}

void AnnotationDesk::Say(const std::string& text, const std::string& caption, plat::gui::Icon icon) {
    ModalScope modal(this);
    plat::gui::MessageBox(w_.owner, text, caption, plat::gui::Buttons::Ok, icon);
}

// Decides whether a finished read replaces the session. For example, a read begins with saves_ at
// 5 and an annotation is then saved, making it 6; the arriving snapshot still says 5, lacks that
// annotation perhaps, and is dropped in favour of a fresh read.
void AnnotationDesk::TakeSnapshot(std::unique_ptr<Snapshot> snapshot) {
    // Joined before anything else, because StartReload only defers its work while the worker is
    // joinable.
    worker_.Join();
    // An open message box may refer to a row of the present session, so the session is not
    // replaced under it; the snapshot is dropped and the wish for a reload is kept.
    if (modal_ > 0) {
        reloadPending_ = true;
        return;
    }
    // Changes that failed to save earlier get another quiet attempt here. Success raises saves_,
    // so this snapshot is stale and the pending reload fetches the saved state.
    if (open_ && unsaved_ && SaveSessionAnnotations(true)) reloadPending_ = true;
    // Older than a save made since, of a session closed since, or while
    // changes wait to be saved: this session stays; a newer read follows.
    if (!open_ || snapshot->generation != saves_ || unsaved_) {
        // While changes remain unsaved, a stale snapshot alone does not start a new read; only a
        // request already pending does.
        if (reloadPending_ || (open_ && snapshot->generation != saves_ && !unsaved_)) StartReload();
        return;
    }
    DayAnnotations& day = snapshot->day;
    session_ = std::move(day.session);
    databaseFolder_ = day.folder;
    databasePath_ = day.path;
    // Set from the first read only. Afterwards OnTick moves it on before starting a read, so a
    // file changed during that read still differs at the next tick.
    if (!watched_) watched_ = day.version;
    const bool wasBroken = broken_;
    // An error counts as broken only when the file has a version. An error without one does not
    // block saving.
    broken_ = !day.error.empty() && day.version.has_value();
    brokenReason_ = day.error;
    ShowCount();
    const int count = session_->GetAnnotationCount();
    if (w_.list) {
        // Normally a reload selects the last row. After the user's own add or delete, or while
        // following play, the selection stays and is only scrolled into view.
        if (!followPlay_ && !changed_) {
            if (count > 0) w_.list->SelectRow(count - 1, false);
        } else {
            w_.list->EnsureVisible(w_.list->GetSelectedRow());
        }
    }
    changed_ = false;
    ++reloads_;
    // Warns only on the change from readable to broken, so repeated reloads of the same damaged
    // file do not raise the message again.
    if (broken_ && !wasBroken) {
        Say("The annotation database " + databasePath_ + " could not be read completely (" + brokenReason_ +
                "). The annotations that could be read are shown; annotations cannot be saved until the file is "
                "repaired.",
            "Annotations", plat::gui::Icon::Warning);
    }
    // Last, so that it also serves requests that arose while the warning was open.
    if (reloadPending_) StartReload();
}

void AnnotationDesk::OnTick() {
    if (!open_ || databasePath_.empty()) return;
    plat::fs::FileVersion version;
    if (!plat::fs::VersionOf(databasePath_, &version)) return;
    if (watched_ == version) return;
    // Recorded before the read starts, so one change of the file causes one reload and not one at
    // every tick.
    watched_ = version;
    StartReload();
}

void AnnotationDesk::ShowCount() {
    if (w_.list) {
        w_.list->SetItemCount(session_->GetAnnotationCount());
        w_.list->RefreshRows();
    }
    if (listChanged_) listChanged_();
}

// The offset for showing times: the session's own when it supplies one, otherwise the one given to
// Open. With autoload_ set the session is not asked.
int32_t AnnotationDesk::LocalOffsetSeconds() const {
    int32_t seconds = zoneOffset_;
    if (autoload_ || !session_->UpdateAnnotationTimeOffset(&seconds)) return zoneOffset_;
    return seconds;
}

std::string AnnotationDesk::FolderOfDatabase() const {
    ArchiveSessionSet set(place_.archiveLocations, "Databases", "Recordings");
    std::string root;
    // An empty result means that no archive root was found, which SaveSessionAnnotations turns
    // into its error text.
    return set.findRootForDatabase(place_.location, &root) ? set.databasesFolderOf(root) : "";
}

bool AnnotationDesk::SaveSessionAnnotations(bool quiet) {
    // Raised before the attempt, so reads already under way become stale even if the save fails.
    ++saves_;
    // The folder the day was read from takes precedence; the archive roots are searched only when
    // the read gave none.
    const std::string folder = databaseFolder_.empty() ? FolderOfDatabase() : databaseFolder_;
    std::string reason;
    if (folder.empty()) {
        reason = "no archive root under \"" + place_.archiveLocations + "\" holds the databases of \"" +
                 place_.location + "\"";
    } else if (!player::ChxSession::SaveToFolder(folder, session_.get(), 0.0, 0.0)) {
        reason = session_->GetLastError();
    } else {
        unsaved_ = false;
        // The first save of a day that had no database path fixes it here. OnTick does nothing
        // while the path is empty, so watching the file starts with this.
        if (databasePath_.empty()) {
            databaseFolder_ = folder;
            databasePath_ = player::ChxSession::BuildFilePath(folder, place_.location, place_.year, place_.month,
                                                              place_.day);
        }
        ShowCount();
        return true;
    }
    // The session keeps the changes in memory, and TakeSnapshot will not replace it while this is
    // set.
    unsaved_ = true;
    if (!quiet) {
        Say("The annotations could not be saved: " + reason + ".", "Save Error", plat::gui::Icon::Error);
    }
    return false;
}

// True tells the caller to stop. Add and delete ask before touching the session, since
// SaveSessionAnnotations does not look at broken_ itself.
bool AnnotationDesk::RefuseWhileBroken() {
    if (!broken_) return false;
    Say("Annotations cannot be saved until the annotation database " + databasePath_ + " is repaired (" +
            brokenReason_ + ").",
        "Save Error", plat::gui::Icon::Error);
    return true;
}

// The typed entry -------------------------------------------------------

void AnnotationDesk::ResetEntry() {
    if (w_.entryTime) w_.entryTime->SetText(kNoStamp);
    // Zero marks an entry without a stamp, which lets the next first character take a new one.
    entryTime_ = 0.0;
    if (w_.speaker) w_.speaker->clear();
    if (w_.event) w_.event->clear();
    if (w_.speaker) w_.speaker->setFocus();
}

// The speaker takes printable ASCII up to "}" only; its first character
// stamps the annotation with the slider's time.
void AnnotationDesk::OnSpeakerEdited(const QString& text) {
    if (text.isEmpty()) return;
    QString kept;
    // Each rejected character before the cursor moves it one place left: with the cursor at 3
    // behind three characters of which the middle one is rejected, it ends at 2. It has to be set
    // again because setText moves it to the end.
    int cursor = w_.speaker->cursorPosition();
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c <= 0x7D) {
            kept.append(text[i]);
        } else if (i < w_.speaker->cursorPosition()) {
            --cursor;
        }
    }
    if (kept != text) {
        w_.speaker->setText(kept);
        w_.speaker->setCursorPosition(std::max(0, cursor));
        return;
    }
    // The stamp is taken once per entry. Deleting back to one character does not move it, because
    // entryTime_ is already set.
    if (text.size() == 1 && entryTime_ < 1.0) {
        entryTime_ = slider_->PlayTime();
        if (entryTime_ < 1.0) return;
        int hour = 0, minute = 0, second = 0;
        WallClockTime(entryTime_, 0).GetTimeOfDay(&hour, &minute, &second, LocalOffsetSeconds());
        if (w_.entryTime) w_.entryTime->SetText(TwelveHourText(hour, minute, second));
    }
}

bool AnnotationDesk::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != w_.speaker && watched != w_.event)) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QLineEdit* other = watched == w_.speaker ? w_.event : w_.speaker;
        if (other) other->setFocus(Qt::TabFocusReason);
        // Consumed even when the other field does not exist, so Tab moves between these two fields
        // and does not leave them.
        return true;
    }
    if (key == Qt::Key_Escape) {
        ResetEntry();
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == w_.event) {
        // Posted instead of called, so the field finishes handling the key before the entry is
        // read and cleared. Return in the speaker field adds nothing.
        plat::msg::PostMessage(target_.Id(), kAddAnnotation, 0, 0);
    }
    return false;
}

void AnnotationDesk::AddTypedAnnotation() {
    // Without a stamp there is no time to file the annotation under, so the entry is cleared and
    // nothing is added.
    if (entryTime_ == 0.0) {
        ResetEntry();
        return;
    }
    // Leaves the typed text and its stamp in place, so the user does not lose them.
    if (RefuseWhileBroken()) return;
    // One offset serves both time and date, so the two agree near midnight.
    const int32_t offset = LocalOffsetSeconds();
    const WallClockTime stamp(entryTime_, 0);
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    stamp.GetTimeOfDay(&hour, &minute, &second, offset);
    stamp.GetDate(&day, &month, &year, offset);
    auto* annotation = new player::ChxAnnotation(
        "", "Speaker", w_.speaker ? w_.speaker->text().toStdString() : "",
        w_.event ? w_.event->text().toStdString() : "", TwelveHourText(hour, minute, second),
        TwoDigits("%.2d:%.2d:%.2d", hour, minute, second), TwoDigits("%.2d/%.2d/%.4d", month, day, year),
        session_->GetLocation(), entryTime_, 0);
    session_->AddAnnotation(annotation);
    session_->RebuildTimeIndex();
    SaveSessionAnnotations();
    session_->RebuildTimeIndex();
    // The row is found by the annotation's time, so the index has to be rebuilt before this
    // lookup.
    const int row = session_->GetAnnotationIndexAtTime(entryTime_);
    changed_ = true;
    // Needed here as well, because SaveSessionAnnotations refreshes the list only when it succeeds
    // and the new entry stays in the session either way.
    ShowCount();
    if (w_.list) {
        w_.list->ClearSelection();
        w_.list->EnsureVisible(0);
        w_.list->SelectRow(row, false);
    }
    ResetEntry();
}

// Commands ------------------------------------------------------------------

bool AnnotationDesk::RunCommand(int id) {
    switch (id) {
        case kAllowEdits: ToggleEditsAllowed(); return true;
        case kFollowPlay: ToggleFollowPlay(); return true;
        case kEditAnnotation: EditFocused(); return true;
        case kDeleteAnnotation: DeleteFocused(); return true;
        case kSaveAnnotations: SaveAs(); return true;
        case kPrintAnnotations: Print(); return true;
        default: return false;
    }
}

void AnnotationDesk::ToggleEditsAllowed() {
    editsAllowed_ = !editsAllowed_;
    if (w_.menu) {
        if (QAction* item = FindMenuItem(w_.menu, kAllowEdits)) item->setChecked(editsAllowed_);
        // Editing and deleting are greyed together with the typed fields; DeleteFocused checks the
        // flag again itself.
        for (int id : {kEditAnnotation, kDeleteAnnotation}) {
            if (QAction* item = FindMenuItem(w_.menu, id)) item->setEnabled(editsAllowed_);
        }
    }
    ShowEditsAllowed();
}

void AnnotationDesk::ShowEditsAllowed() {
    // Off, the fields are greyed and say where they are switched on: they
    // take no typing, and a field that looked ready would lose what is typed.
    const QString off = "Annotations are typed here once \"Allow Annotation Edits\" is ticked in the annotation "
                        "list's menu (right-click the list).";
    for (QLineEdit* edit : {w_.speaker, w_.event}) {
        if (!edit) continue;
        edit->setEnabled(editsAllowed_);
        edit->setToolTip(editsAllowed_ ? QString() : off);
        edit->setStyleSheet(editsAllowed_ ? QString()
                                          : "QLineEdit { background: rgb(200, 200, 200); color: rgb(110, 110, 110); "
                                            "border: 1px solid rgb(150, 150, 150); }");
    }
    if (w_.speaker) w_.speaker->setPlaceholderText(editsAllowed_ ? "Speaker" : QString());
    if (w_.event) {
        w_.event->setPlaceholderText(editsAllowed_ ? "Annotation"
                                                   : "Off: \"Allow Annotation Edits\" (right-click the list)");
    }
}

void AnnotationDesk::ToggleFollowPlay() {
    // The flag takes effect in TakeSnapshot, where it keeps a reload from jumping to the last row.
    followPlay_ = !followPlay_;
    if (w_.menu) {
        if (QAction* item = FindMenuItem(w_.menu, kFollowPlay)) item->setChecked(followPlay_);
    }
}

void AnnotationDesk::DeleteFocused() {
    const int row = w_.list ? w_.list->GetFocusedRow() : -1;
    const player::ChxAnnotation* a = session_->GetAnnotation(row);
    // The broken check stands last, so its message appears only when the row could otherwise be
    // deleted.
    if (!editsAllowed_ || !a || a->IsSystemEntry() || RefuseWhileBroken()) return;
    // An entry typed during the hearing is part of the record: nothing
    // brings it back, so the user says so first (No unless Yes is chosen).
    const std::string question =
        "Delete the annotation \"" + DeletedText(*a) + "\" at " + a->displaytime + "? It cannot be restored.";
    {
        ModalScope modal(this);
        if (plat::gui::MessageBox(w_.owner, question, "Delete Annotation", plat::gui::Buttons::YesNo,
                                  plat::gui::Icon::Question, plat::gui::kIdNo) != plat::gui::kIdYes)
            return;
    }
    // No snapshot is taken while the question is open: the row is still
    // the one asked about.
    session_->DeleteAnnotation(row);
    session_->RebuildTimeIndex();
    SaveSessionAnnotations();
    ShowCount();
    // Moves to the row above the deleted one: after row 5 it is row 4, and after row 0 it stays at
    // 0.
    w_.list->SelectRow(std::max(0, row - 1), false);
    changed_ = true;
}

void AnnotationDesk::SeekToFocused() {
    const player::ChxAnnotation* a = session_->GetAnnotation(w_.list ? w_.list->GetFocusedRow() : -1);
    if (!a || a->UtcSeconds() == 0.0 || !seek_) return;
    double t = a->UtcSeconds();
    // A range end of zero means there is no range to clamp to. With a range starting at 1000, an
    // annotation at 900 becomes 1000 and the seek goes to 1001.
    if (slider_->RangeEnd() > 0.0) t = std::clamp(t, slider_->RangeStart(), slider_->RangeEnd());
    seek_("DoubleClick", t + 1.0);
}

// A double click plays from the annotation, or from the start of the next
// recorded block when it falls between two.
void AnnotationDesk::SeekToRow(int row) {
    const player::ChxAnnotation* a = session_->GetAnnotation(row);
    if (!a || a->UtcSeconds() == 0.0 || !seek_) return;
    double t = a->UtcSeconds();
    if (slider_->RangeEnd() > 0.0) t = std::clamp(t, slider_->RangeStart(), slider_->RangeEnd());
    // A result of 0 leaves the time as it is, fraction included: 1500.7 then seeks to 1501.7,
    // while a snap to 1600 seeks to 1601.
    if (const int snapped = slider_->SnapToTimeBlock(static_cast<int>(t), false)) t = snapped;
    seek_("DoubleClick", t + 1.0);
}
