#pragma once
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/ctqHotkeyCollection.h"
#include "platform/gui/virtual_keys.h"
#include "recorder/engine/virtual/AnnotationQueue.h"

namespace plat {
class Clock;
}
class QLabel;
class QTimer;
class ChxAnnotation;
class CMainFrmVantor;
class QLineEdit;
class QPlainTextEdit;

// The annotation strip below the recorder panel (dialog 137): a clock box,
// a speaker field (1004) and an event field (1003). The frame hands it every
// key message first (HandleKeyMessage; true consumes the key). Typing stamps
// the annotation being typed (a key that types a character, not a Ctrl or
// Alt command); Enter in the event field, a hotkey with
// auto-submit, a long enough event text ending in a blank (the submit length
// of annotationoptions.conf) or a pasted line end store it in the day's
// annotation database; Escape, or Backspace with both fields empty, drops it.
// Hotkeys come from the job's Hotkeys.dat and match the Ctrl and Shift the
// key message carries (the strip keeps no record of modifiers, which would
// miss a release in another window); an Alt chord that is no hotkey types
// nothing. Lives on the GUI thread.
//
// Annotations are stored by an AnnotationQueue, in the order made, off the
// GUI thread; every one not yet stored is kept in the journal beside the
// day database (stored at the next start when the program ends first). The
// recorders and the other programs' annotations go through the same queue.
// While entries wait and the user should know (another program has held
// the day database past the bound, it cannot be read, it cannot be
// written), a line under the fields says why and where they wait, and the
// strip grows to show it; each such line is logged once.
class AnnotateDialog : public QWidget, public IAmLoggable {
public:
    // Reads the submit length from the options file (optionsPath, or the
    // settings folder's annotationoptions.conf when empty), disables the
    // speaker field when the file says so and loads the hotkeys.
    AnnotateDialog(CMainFrmVantor* frame, QWidget* parent, std::string optionsPath = "");
    ~AnnotateDialog() override;

    // The annotation database of the job ("Databases" folder) and the
    // location written into every annotation made here; entries the journal
    // kept from an earlier run are stored first. The queue made by the first
    // call stays; a later call only changes the two texts.
    void OpenSessionDatabase(const std::string& databaseFolder, const std::string& location);
    // Queues one annotation for storing (the caller keeps it); false when it
    // is dropped (no database yet) or cannot be packed.
    bool AddAnnotation(const ChxAnnotation& annotation);
    // Waits until every queued annotation is stored (tests); false at the timeout.
    bool WaitUntilStored(int timeoutMs);
    // The waiting sign's text ("" while nothing waits), refreshed by a timer.
    std::string GetWaitingText() const;
    // The sign's text for a state of the queue whose journal is journal.
    static std::string WaitingText(const AnnotationQueue::State& state, const std::string& journal);
    // Null until OpenSessionDatabase.
    AnnotationQueue* GetQueue() const { return queue_.get(); }
    static constexpr int kBaseHeight = 42;
    static constexpr int kWaitingLineHeight = 34;
    // Sees one key message before normal dispatch; true consumes it.
    bool HandleKeyMessage(const plat::gui::KeyMessage& message);
    // Re-reads the job's Hotkeys.dat; a file read replaces every hotkey.
    void LoadHotkeys();
    // The clock the annotations' time stamps are read from (the system's
    // unless a test gives its own).
    void SetClock(plat::Clock* clock) { clock_ = clock; }
    void FocusSpeakerField();
    void FocusEventField();
    // Empties both fields and the clock, drops the stamp.
    void ClearFields();
    bool HasNoAnnotations();

    bool EventFieldHasFocus() const { return focused_ == Field::Event; }
    bool SpeakerFieldHasFocus() const { return focused_ == Field::Speaker; }
    double GetTimeStamp() const { return timeStamp_; }
    // "--:--:--" without a stamp, else "hh:mm:ss AM" of the stamp.
    std::string GetClockText() const;
    short GetSubmitLength() const { return submitLength_; }
    const ctqHotkeyCollection& GetHotkeys() const { return hotkeys_; }
    AnnotationStore* GetStore() const { return store_.get(); }
    QLineEdit* GetSpeakerField() const { return speaker_; }
    QPlainTextEdit* GetEventField() const { return event_; }
    // The last kSeenKeysKept key messages the strip saw, oldest first.
    static constexpr size_t kSeenKeysKept = 16;
    const std::vector<plat::gui::KeyMessage>& SeenKeys() const { return seenKeys_; }

    static std::string DefaultOptionsPath();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    enum class Field { None, Speaker, Event };

    void LoadOptions(const std::string& optionsPath);
    bool HandleKeyDown(const plat::gui::KeyMessage& message);
    bool HandleKeyUp(const plat::gui::KeyMessage& message);
    bool HandleHotkey(int key, bool ctrl, bool shift);
    // Whether a key down (no hotkey) starts the annotation's time stamp.
    bool StartsEntry(const plat::gui::KeyMessage& message) const;
    void Stamp();
    void StoreTyped(const std::string& speaker, const std::string& event);
    void OnEventTextChanged();
    void RefreshWaitingSign();
    std::string SpeakerText() const;
    std::string EventText() const;

    CMainFrmVantor* const frame_;
    plat::Clock* clock_;
    QLineEdit* speaker_;
    QPlainTextEdit* event_;
    std::unique_ptr<AnnotationStore> store_;
    std::unique_ptr<AnnotationQueue> queue_;  // after the store it uses: ends first
    QLabel* waiting_ = nullptr;
    QTimer* waitingTimer_ = nullptr;
    std::string lastWaitingText_;
    std::string databaseFolder_;
    std::string location_;
    ctqHotkeyCollection hotkeys_;
    double timeStamp_ = 0;
    short submitLength_ = 0;
    Field focused_ = Field::None;
    bool clearing_ = false;
    std::vector<plat::gui::KeyMessage> seenKeys_;
};
