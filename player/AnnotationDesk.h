#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/messages/qt_target.h"
#include "platform/sync/thread.h"
#include "player/PlayerSession.h"

class QLineEdit;
class QMenu;
class QWidget;
class TimeSliderModel;
class Win32_WindowlessTextDisplay;
class chxAnnotationsList;

// The open session's annotations in the player: the list's texts, typing a
// new annotation in the two entry fields (stamped with the slider's time at
// the first character of the speaker), the annotation menu's commands (allow
// edits, follow play, edit, delete, save as text or HTML, print), the seek
// to an annotation, and the watch on the day database.
//
// Every change is saved at once through ChxSession::SaveToFolder, which
// merges what the recorder added under the recorder's lock; a failed save
// is shown. The watch compares the database's version (plat::fs::VersionOf) at
// each tick; a changed file is read again on a worker and the new snapshot
// comes back by a posted message, so the GUI thread never reads the file.
// A database that does not parse shows what could be read and takes no
// changes until it is repaired. The system's own entries (the recorder's,
// a copy's markers) are never edited or deleted, and no entry is while
// "Allow Annotation Edits" is off (Edit and Delete greyed).
//
// Runs on the GUI thread; the owner keeps the widgets alive longer.
class AnnotationDesk : public QObject {
public:
    // Message numbers, as the main window's table uses them.
    static constexpr uint32_t kAddAnnotation = 1056;
    static constexpr uint32_t kSeekToAnnotation = 1049;
    static constexpr uint32_t kSnapshotReady = 1056 + 0x1000;
    // Menu 145 and the main menu's annotation commands.
    static constexpr int kEditAnnotation = 32812, kAllowEdits = 32823, kFollowPlay = 32822,
                         kDeleteAnnotation = 32825, kSaveAnnotations = 32800, kPrintAnnotations = 32798;

    struct Widgets {
        QWidget* owner = nullptr;  // parent of the dialogs and message boxes
        chxAnnotationsList* list = nullptr;
        QLineEdit* speaker = nullptr;  // edit 301
        QLineEdit* event = nullptr;    // edit 302
        Win32_WindowlessTextDisplay* entryTime = nullptr;  // display 300
        QMenu* menu = nullptr;  // menu 145, for its checks; may be null
    };
    // Where the session's day database is: the archive locations (';'
    // separated) whose root holds the location's databases, the location
    // and the day.
    struct Place {
        std::string archiveLocations;
        std::string location;
        int year = 0, month = 0, day = 0;
    };

    AnnotationDesk(const Widgets& widgets, TimeSliderModel* slider);
    ~AnnotationDesk() override;

    // Opens a session's annotations: the list empties, the database is read
    // on the worker and shown when it comes; read is the day as the session's
    // opening already read it off the GUI thread (LoadDayAnnotations), shown
    // at once instead. Shown and stored times are in the zone of the
    // session's first entry; zoneOffsetSeconds (the computer zone's at the
    // session's day) holds while it has none, and always in autoload mode.
    void Open(const Place& place, int32_t zoneOffsetSeconds = 0, bool autoload = false,
              DayAnnotations* read = nullptr);
    void Close();
    // Reads the open session's database again on the worker (changes not
    // yet saved are saved first, as at a watched change).
    void Reload() { StartReload(); }
    // The database file of the open session; "" when none was found.
    const std::string& DatabasePath() const { return databasePath_; }

    // Menu commands; false for ids that are not the desk's.
    bool RunCommand(int id);
    // The watch: two numbers per tick, a reload on the worker when they moved.
    void OnTick();
    // Seek to the list's focused annotation (1049) or to a double-clicked one.
    void SeekToFocused();
    void SeekToRow(int row);
    // The owner's seek: a reason for its log and the UTC time to play from.
    void OnSeek(std::function<void(const std::string& reason, double epoch)> seek) { seek_ = std::move(seek); }
    // The owner's menu 145, opened at the cursor on a right click in the list.
    void OnContextMenu(std::function<void()> show) { contextMenu_ = std::move(show); }
    // Called whenever the listed annotations may have changed (opened,
    // closed, reloaded, added, edited, deleted), after the list shows them.
    void OnListChanged(std::function<void()> changed) { listChanged_ = std::move(changed); }

    // The typed entry.
    void ResetEntry();
    void AddTypedAnnotation();
    double EntryTime() const { return entryTime_; }

    // The offset of every shown and stored time, in seconds.
    int32_t LocalOffsetSeconds() const;
    bool EditsAllowed() const { return editsAllowed_; }
    bool FollowPlay() const { return followPlay_; }
    bool Changed() const { return changed_; }
    // True when the database read last did not parse: nothing is saved.
    bool DatabaseBroken() const { return broken_; }
    const player::ChxSession& Session() const { return *session_; }
    player::ChxSession& Session() { return *session_; }
    // Snapshots taken since Open (tests wait on it).
    int Reloads() const { return reloads_; }
    bool ReloadRunning() const { return worker_.Joinable(); }

    // The reports; false (with the "Save Error" box) when the file cannot be
    // written.
    bool SaveAnnotationsAsHtml(const std::string& path);
    bool SaveAnnotationsAsText(const std::string& path, bool withoutTimes);
    // Saves the session to its day database; a failure is shown with the
    // reason (unless quiet). Nothing is saved without the archive root of the
    // session.
    bool SaveSessionAnnotations(bool quiet = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Snapshot;
    // While a dialog, picker or message box of the desk runs its own event
    // loop, arriving snapshots are not taken (the dialog may hold one of the
    // session's entries); the file is read again when the last one ends.
    struct ModalScope {
        explicit ModalScope(AnnotationDesk* desk) : desk(desk) { ++desk->modal_; }
        ~ModalScope() {
            if (--desk->modal_ == 0 && desk->reloadPending_) desk->StartReload();
        }
        AnnotationDesk* desk;
    };
    void Say(const std::string& text, const std::string& caption, plat::gui::Icon icon = plat::gui::Icon::None);
    void StartReload();
    void TakeSnapshot(std::unique_ptr<Snapshot> snapshot);
    void ShowCount();
    void OnSpeakerEdited(const QString& text);
    void ToggleEditsAllowed();
    // The entry fields as the edits state says: enabled, or greyed with a
    // tooltip naming the menu item that allows them.
    void ShowEditsAllowed();
    void ToggleFollowPlay();
    void EditFocused();
    void DeleteFocused();
    void SaveAs();
    void Print();
    // Refuses (with a message) while the database cannot be saved.
    bool RefuseWhileBroken();
    std::string FolderOfDatabase() const;

    Widgets w_;
    TimeSliderModel* slider_;
    plat::msg::QtTarget target_;
    std::unique_ptr<player::ChxSession> session_;
    Place place_;
    bool open_ = false;
    int32_t zoneOffset_ = 0;
    bool autoload_ = false;
    std::string databaseFolder_, databasePath_;

    double entryTime_ = 0.0;
    bool editsAllowed_ = false, followPlay_ = false, changed_ = false;
    bool broken_ = false, unsaved_ = false;
    std::string brokenReason_;

    // The watch and the worker.
    std::optional<plat::fs::FileVersion> watched_;  // as last seen; none before the first read
    bool reloadPending_ = false;
    uint64_t saves_ = 0;
    int reloads_ = 0;
    int modal_ = 0;
    plat::Thread worker_;

    std::function<void(const std::string&, double)> seek_;
    std::function<void()> contextMenu_;
    std::function<void()> listChanged_;
};
