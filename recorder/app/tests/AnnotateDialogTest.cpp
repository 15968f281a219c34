/*
 * Drives the annotation strip with key messages, direct calls and copy-data, then checks the day
 * database files, the fields and the time stamp. The first test runs a table of key sequences,
 * each in a fresh folder. The others cover dating and day files, entries held up by another
 * program's lock, and many entries made at one instant. Entries are stored off the GUI thread, so
 * a test waits with WaitUntilStored before it reads a day file. One Qt application serves the
 * whole suite.
 */
#include "recorder/app/AnnotateDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cctype>
#include <cmath>
#include <set>
#include <chrono>
#include <filesystem>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/time/engine_clock.h"
#include "CommonLibrary/WallClockTime.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "recorder/app/tests/LockHolder.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/proc/process.h"
#include "recorder/engine/virtual/AnnotationQueue.h"
#include "CommonLibrary/AnnotationStore.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

using plat::gui::KeyMessage;
namespace vk = plat::gui::vk;

constexpr const char* kJob = "Hearing 12";
// Ctrl+F1: THE COURT, then to the event field; F2: stores MR. SMITH / Sworn in
// at once; Shift+F3: WITNESS, focus stays.
constexpr const char* kHotkeys = "0~1~0~1~112~THE COURT~~|1~0~0~0~113~MR. SMITH~Sworn in~|0~0~1~0~114~WITNESS~~";

class AnnotateDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to be set before the QApplication is made, which picks its platform then; offscreen
        // needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "recorder_app_annotate_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }
    static inline QApplication* app_ = nullptr;
};

// Drives the strip as the frame does: every key down and up goes through
// HandleKeyMessage, and a key down it does not consume is typed into the
// field that has the focus, Alt held or not (a Qt field types Alt's
// letter); with Ctrl held it types nothing. Each message carries the
// modifiers held and says whether a command modifier is, as the frame's
// messages do.
struct Driver {
    AnnotateDialog& strip;
    bool speakerFocused = true;
    // The modifiers held at the moment, kept by Down and Up and copied into each message. A case
    // may set them directly to imitate a key the strip never saw.
    bool ctrl = false, alt = false, shift = false;

    // Builds the message for a key under the modifiers now held. A plain 'C' down is marked as
    // typing a character; with Ctrl or Alt held it is a command and types nothing. Without a side,
    // the key stands for its own side.
    KeyMessage Message(uint32_t message, int key, int side = 0, bool extended = false) const {
        KeyMessage m;
        m.message = message;
        m.vk = key;
        m.sideVk = side ? side : key;
        m.extended = extended;
        m.commandModifier = ctrl || alt;
        m.ctrl = ctrl;
        m.alt = alt;
        m.shift = shift;
        m.typesCharacter = message == plat::gui::kWmKeyDown && !m.commandModifier &&
                           (key == 32 || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'));
        return m;
    }
    // The modifier is noted before the message is built, so Ctrl's own key down already says that
    // Ctrl is held. Returns whether the strip consumed the key.
    bool Down(int key, int side = 0, bool extended = false) {
        if (key == vk::kControl) ctrl = true;
        // AltGr (right Alt here) makes characters, not Alt chords.
        if (key == vk::kMenu && side != vk::kRMenu) alt = true;
        if (key == vk::kShift) shift = true;
        const bool consumed = strip.HandleKeyMessage(Message(plat::gui::kWmKeyDown, key, side, extended));
        // Alt does not stop the typing here, so an Alt chord the strip wrongly lets through leaves
        // its letter in the field and fails the case.
        if (!consumed && !ctrl && key != vk::kMenu) Type(key);
        return consumed;
    }
    // The strip has to consume each key up. The modifier is let go after the message, so its own
    // key up still says it is held.
    void Up(int key, int side = 0, bool extended = false) {
        EXPECT_TRUE(strip.HandleKeyMessage(Message(plat::gui::kWmKeyUp, key, side, extended)));
        if (key == vk::kControl) ctrl = false;
        if (key == vk::kMenu && side != vk::kRMenu) alt = false;
        if (key == vk::kShift) shift = false;
    }
    void Press(int key) {
        Down(key);
        Up(key);
    }
    // A key down as the frame sends it, with what it types (AltGr's
    // characters, punctuation) or nothing; typed into the field when the
    // strip lets it through.
    void Send(KeyMessage m, const char* typed) {
        if (!strip.HandleKeyMessage(m) && typed != nullptr) Insert(QString::fromUtf8(typed));
    }
    // Null when neither field has the focus; Insert and Type then change nothing.
    QWidget* Focused() const {
        return strip.EventFieldHasFocus()     ? static_cast<QWidget*>(strip.GetEventField())
               : strip.SpeakerFieldHasFocus() ? static_cast<QWidget*>(strip.GetSpeakerField())
                                              : nullptr;
    }
    void Insert(const QString& text) {
        if (Focused() == strip.GetSpeakerField()) strip.GetSpeakerField()->insert(text);
        if (Focused() == strip.GetEventField()) strip.GetEventField()->insertPlainText(text);
    }
    // What the focused field does with a key that reached it.
    void Type(int key) {
        // Key 8 is Backspace. It deletes in the field only when the strip has not consumed it.
        if (key == 8) {
            if (Focused() == strip.GetSpeakerField()) strip.GetSpeakerField()->backspace();
            if (Focused() == strip.GetEventField()) strip.GetEventField()->textCursor().deletePreviousChar();
            return;
        }
        // From 32 to 90 the code of a blank, digit or letter is also its ASCII character. Enter
        // (13) and the function keys (112 and up) fall outside and type nothing.
        if (key < 32 || key > 90) return;
        Insert(QString(QChar(static_cast<char>(key))));
    }
    void Text(const std::string& text) {
        // Letter keys have the codes of the capitals, so typed text arrives in capitals whatever
        // the case of the argument.
        for (char c : text) Press(std::toupper(static_cast<unsigned char>(c)));
    }
};

// The two parts of a stored entry the key cases compare: the speaker in labeldata and the event
// text.
struct Stored {
    std::string labeldata;
    std::string event;
    bool operator==(const Stored&) const = default;
};
// GoogleTest calls this to show the entries when a comparison fails.
void PrintTo(const Stored& s, std::ostream* out) { *out << "{" << s.labeldata << " | " << s.event << "}"; }

// Reads the entries back from the day file on disk, so a case checks what was written and not what
// the strip remembers. The path is that of the store's current day file.
std::vector<Stored> StoredIn(AnnotateDialog& strip) {
    std::vector<Stored> stored;
    // Stored off the GUI thread, in order.
    EXPECT_TRUE(strip.WaitUntilStored(60000));
    for (const auto& entry : testsupport::ReadDayDatabase(strip.GetStore()->GetDatabase().BuildFilePath()))
        stored.push_back({entry.Attribute("labeldata"), entry.text});
    return stored;
}

// Each case plays its keys on a new strip, then compares the stored entries, the texts left in the
// two fields and whether a time stamp is still held.
TEST_F(AnnotateDialogTest, KeyStateMachineStoresWhatTheOperatorMeant) {
    struct Case {
        const char* name;
        // The bytes of the options file. They can contain zeros, so such cases build the string
        // with an explicit length; a plain literal would end at the first zero.
        std::string options;
        std::function<void(Driver&)> keys;
        std::vector<Stored> stored;
        std::string speakerLeft, eventLeft;
        // True when the sequence leaves an annotation begun but neither stored nor dropped.
        bool stampHeld;
    };
    const Case cases[] = {
        {"typed fields, Enter moves to the event field, Enter there stores", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Text("JUDGE");
             d.Press(13);
             d.Text("OPENING");
             d.Press(13);
         },
         {{"JUDGE", "OPENING"}}, "", "", false},
        {"hotkey with auto-tab fills the speaker and moves to the event field", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Down(vk::kControl, vk::kLControl);
             EXPECT_TRUE(d.Down(112));
             d.Up(112);
             d.Up(vk::kControl, vk::kLControl);
             // Goes into the event field with no Enter before it, because the hotkey has already
             // moved the focus.
             d.Text("RULING");
             d.Press(13);
         },
         {{"THE COURT", "RULING"}}, "", "", false},
        {"right Ctrl is Ctrl too", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             // The key is the same Ctrl, told apart only by its side and the extended flag; the
             // hotkey has to match all the same. Nothing is submitted, so the speaker and the
             // stamp remain.
             d.Down(vk::kControl, vk::kRControl, true);
             d.Down(112);
             d.Up(112);
             d.Up(vk::kControl, vk::kRControl, true);
         },
         {}, "THE COURT", "", true},
        {"auto-submit stores its own texts and drops what was typed", "",
         [](Driver& d) {
             d.strip.FocusEventField();
             // Typed into the event field and expected nowhere afterwards: the entry has only the
             // hotkey's own speaker and text.
             d.Text("ABC");
             EXPECT_TRUE(d.Down(113));
             d.Up(113);
         },
         {{"MR. SMITH", "Sworn in"}}, "", "", false},
        {"left and right Shift both select the Shift hotkey, focus stays", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Down(vk::kShift, vk::kRShift);
             EXPECT_TRUE(d.Down(114));
             d.Up(114);
             d.Up(vk::kShift, vk::kRShift);
             // Emptied so that the WITNESS expected at the end can only come from the left Shift.
             d.strip.GetSpeakerField()->clear();
             d.Down(vk::kShift, vk::kLShift);
             EXPECT_TRUE(d.Down(114));
             d.Up(114);
             d.Up(vk::kShift, vk::kLShift);
             // Without Shift, F3 is no hotkey.
             EXPECT_FALSE(d.Down(114));
             d.Up(114);
             // Ends up behind WITNESS, which shows that the hotkey left the focus in the speaker
             // field.
             d.Text("X");
         },
         {}, "WITNESSX", "", true},
        {"Escape drops the annotation being typed", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Text("ABC");
             EXPECT_TRUE(d.Down(27));
             d.Up(27);
         },
         {}, "", "", false},
        {"Backspace in empty fields returns to idle", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Text("A");
             d.Press(8);  // removes the A; the stamp stays
             EXPECT_GT(d.strip.GetTimeStamp(), 0);
             // Both fields are empty by now, so this Backspace gives up the stamp as well.
             d.Press(8);
         },
         {}, "", "", false},
        {"Enter in an empty event field stores nothing", "",
         [](Driver& d) {
             d.strip.FocusEventField();
             d.Press(13);
             // The Enter still moves the focus back to the speaker field, although there was
             // nothing to store.
             EXPECT_TRUE(d.strip.SpeakerFieldHasFocus());
         },
         {}, "", "", false},
        {"speaker field disabled: speakers come from hotkeys", std::string("\x01\x00\x00", 3),
         [](Driver& d) {
             EXPECT_FALSE(d.strip.GetSpeakerField()->isEnabled());
             d.strip.FocusEventField();
             d.Down(vk::kControl, vk::kLControl);
             d.Down(112);
             d.Up(112);
             d.Up(vk::kControl, vk::kLControl);
             // With the speaker field disabled the focus stays in the event field, so this is the
             // event text of the speaker the hotkey chose.
             d.Text("OVERRULED");
             d.Press(13);
         },
         {{"THE COURT", "OVERRULED"}}, "", "", false},
        {"Ctrl and Alt commands in the empty speaker field start no time stamp", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             // Letters, a digit and the blank would each start a stamp when typed alone; with Ctrl
             // or Alt held they are commands.
             const std::pair<int, int> chords[] = {{vk::kControl, 'C'}, {vk::kMenu, 'F'}, {vk::kControl, 'R'},
                                                   {vk::kControl, 'T'}, {vk::kControl, '5'}, {vk::kMenu, 32}};
             for (const auto& [modifier, key] : chords) {
                 d.Down(modifier);
                 d.Down(key);
                 d.Up(key);
                 d.Up(modifier);
                 // Checked after each chord, so a failure names the key that started the stamp.
                 EXPECT_EQ(d.strip.GetTimeStamp(), 0) << key;
             }
             // Ctrl held since before the recorder had the focus: only the
             // message says so.
             KeyMessage copy = d.Message(plat::gui::kWmKeyDown, 'C');
             copy.commandModifier = true;
             copy.ctrl = true;
             copy.typesCharacter = false;
             d.Send(copy, nullptr);
         },
         {}, "", "", false},
        {"Shift let up in another window: the next key is no Shift chord", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Down(vk::kShift, vk::kLShift);
             d.shift = false;  // released while another window had the focus
             // F2 is a hotkey only without Shift, so it stores its entry only if the strip goes by
             // the message and not by the Shift it saw go down.
             EXPECT_TRUE(d.Down(113));
             d.Up(113);
             // And a Shift the strip never saw go down, held now, selects
             // the Shift hotkey.
             d.shift = true;
             EXPECT_TRUE(d.Down(114));
             d.Up(114);
         },
         {{"MR. SMITH", "Sworn in"}}, "WITNESS", "", true},
        {"an Alt chord that is no hotkey types nothing", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             d.Down(vk::kMenu, vk::kLMenu);
             // Consumed although no hotkey matches; otherwise the driver would type the X, and the
             // field would end as XJUDGE.
             EXPECT_TRUE(d.Down('X'));
             d.Up('X');
             d.Up(vk::kMenu, vk::kLMenu);
             EXPECT_EQ(d.strip.GetTimeStamp(), 0);
             d.Text("JUDGE");
         },
         {}, "JUDGE", "", true},
        {"a character typed first stamps, AltGr's and punctuation too", "",
         [](Driver& d) {
             d.strip.FocusSpeakerField();
             // The driver does not count right Alt as Alt held, so the next message is no command.
             d.Down(vk::kMenu, vk::kRMenu, true);  // AltGr, as the frame names it
             KeyMessage at = d.Message(plat::gui::kWmKeyDown, 'Q');
             at.commandModifier = false;  // AltGr is no command
             at.typesCharacter = true;
             d.Send(at, "@");
             d.Up(vk::kMenu, vk::kRMenu, true);
             EXPECT_GT(d.strip.GetTimeStamp(), 0);
             // Takes the @ away, so the text and stamp checked at the end come from the period
             // alone.
             d.strip.ClearFields();
             KeyMessage period = d.Message(plat::gui::kWmKeyDown, 190);
             // Message marks only blanks, digits and letters as typing, so punctuation has to be
             // marked by hand.
             period.typesCharacter = true;
             d.Send(period, ".");
         },
         {}, ".", "", true},
        {"submit length 10: a longer text ending in a blank is stored", std::string("\x00\x0a\x00", 3),
         [](Driver& d) {
             d.strip.FocusEventField();
             d.Text("OBJECTION ");
             // These are exactly 10 characters ending in a blank, and they stay in the field: the
             // text has to be longer than the submit length. The next word brings it to 20, and
             // its closing blank stores it.
             EXPECT_EQ(d.strip.GetEventField()->toPlainText(), "OBJECTION ");
             d.Text("SUSTAINED ");
         },
         {{"", "OBJECTION SUSTAINED"}}, "", "", false},  // the file keeps no trailing blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no entry, hotkey or option of one case reaches the next.
        testsupport::TempDir dir;
        const std::string root = dir.path() + "/";
        ASSERT_EQ(::mkdir((root + kJob).c_str(), 0700), 0);
        // Both files have to be in place before the frame and the strip are built; the hotkey
        // count below confirms that the hotkeys were read.
        ASSERT_TRUE(testsupport::WriteWholeFile(root + kJob + "/Hotkeys.dat", kHotkeys));
        ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("annotationoptions.conf"), c.options));
        CMainFrmVantor frame(root, kJob);
        AnnotateDialog strip(&frame, nullptr, dir.file("annotationoptions.conf"));
        ASSERT_EQ(strip.GetHotkeys().GetCount(), 3);
        strip.OpenSessionDatabase(root + kJob + "/Databases/", kJob);
        strip.show();
        // Qt gives a field the focus only in the active window, and the driver types by focus.
        QApplication::setActiveWindow(&strip);
        Driver driver{strip};
        c.keys(driver);
        if (c.stored.empty()) {
            // Waits even though nothing is expected, so an entry stored late would still be
            // noticed.
            ASSERT_TRUE(strip.WaitUntilStored(60000));
            EXPECT_TRUE(strip.HasNoAnnotations());
        } else {
            EXPECT_EQ(StoredIn(strip), c.stored);
        }
        EXPECT_EQ(strip.GetSpeakerField()->text().toStdString(), c.speakerLeft);
        EXPECT_EQ(strip.GetEventField()->toPlainText().toStdString(), c.eventLeft);
        EXPECT_EQ(strip.GetTimeStamp() > 0, c.stampHeld);
        // The clock shows dashes exactly when no stamp is held, so the display is checked against
        // the stamp.
        EXPECT_EQ(strip.GetClockText() == "--:--:--", !c.stampHeld);
    }
}

// Checks where the time of an entry comes from and that this time, not the moment of storing,
// selects the day file.
TEST_F(AnnotateDialogTest, StoredAnnotationsCarryTheirStampAndTheirDaysFile) {
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/";
    CMainFrmVantor frame(root, kJob);
    // No such file is written, so the strip falls back to its defaults: no submit length and an
    // enabled speaker field.
    AnnotateDialog strip(&frame, nullptr, dir.file("none.conf"));
    EXPECT_EQ(strip.GetSubmitLength(), 0);
    EXPECT_TRUE(strip.GetSpeakerField()->isEnabled());
    ChxAnnotation dropped;
    EXPECT_FALSE(strip.AddAnnotation(dropped));  // no database yet
    strip.OpenSessionDatabase(root + kJob + "/Databases/", kJob);

    // Without a time: dated when stored.
    const double before = WallClockTime().ToDouble();
    ChxAnnotation untimed;
    untimed.labeltitle = "speaker";
    untimed.event = "no stamp";
    ASSERT_TRUE(strip.AddAnnotation(untimed));
    ASSERT_TRUE(strip.WaitUntilStored(60000));
    const auto today = testsupport::ReadDayDatabase(strip.GetStore()->GetDatabase().BuildFilePath());
    ASSERT_EQ(today.size(), 1u);
    // The ts attribute is in whole seconds, so the earlier time is cut to whole seconds too;
    // otherwise an entry at 10.9 would look older than a start at 10.5.
    EXPECT_GE(std::stoll(today[0].Attribute("ts")), static_cast<int64_t>(before));

    // Two annotations a day apart go into two day files.
    const double noon = 1700000000.0;
    ChxAnnotation first("", "speaker", "A", "day one", kJob, noon);
    // A full 86400 s later, so the two fall on different dates whatever the time of day.
    ChxAnnotation second("", "speaker", "B", "day two", kJob, noon + 86400);
    ASSERT_TRUE(strip.AddAnnotation(first));
    ASSERT_TRUE(strip.WaitUntilStored(60000));
    // The path follows the entry stored last, so it is taken here, after the first is stored and
    // before the second is added.
    const std::string dayOne = strip.GetStore()->GetDatabase().BuildFilePath();
    ASSERT_TRUE(strip.AddAnnotation(second));
    ASSERT_TRUE(strip.WaitUntilStored(60000));
    const std::string dayTwo = strip.GetStore()->GetDatabase().BuildFilePath();
    EXPECT_NE(dayOne, dayTwo);
    ASSERT_EQ(testsupport::ReadDayDatabase(dayOne).size(), 1u);
    EXPECT_EQ(testsupport::ReadDayDatabase(dayOne)[0].text, "day one");
    ASSERT_EQ(testsupport::ReadDayDatabase(dayTwo).size(), 1u);
    EXPECT_EQ(testsupport::ReadDayDatabase(dayTwo)[0].text, "day two");
}

// Another program holds the day database's lock (up to the 10 s an add
// waits, again and again): Enter after Enter clears the fields at once, the
// strip says that the entries wait and why, the journal keeps them, and
// once the lock goes they are stored in the order typed.
TEST_F(AnnotateDialogTest, EntriesHeldUpByAnotherProgramsLockWaitVisiblyAndAreStoredInOrder) {
    if (!std::filesystem::exists("/usr/bin/flock")) GTEST_SKIP() << "flock is not installed";
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/";
    // Set before the frame is built, so that what it keeps under this folder goes into the
    // temporary one.
    setenv("PROGRAMDATA", dir.file("data").c_str(), 1);
    CMainFrmVantor frame(root, kJob);
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    frame.CreateRecorderPanel(nullptr);
    frame.ShowAnnotationsWindow(true);
    frame.show();
    AnnotateDialog& strip = *frame.GetAnnotationWindow();
    // Typed within one millisecond, as a fast build types them: each entry
    // is kept all the same.
    plat::ManualClock clock(WallClockTime().ToDouble());
    strip.SetClock(&clock);
    const std::string database = strip.GetStore()->GetDatabase().BuildFilePath();
    // Nothing has been stored yet, so the folder is made here for the lock to be taken on the
    // database's path before the first entry.
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    testsupport::LockHolder holder;
    ASSERT_TRUE(holder.Hold(database));

    Driver driver{strip};
    const std::vector<std::string> events = {"OPENING", "OBJECTION", "SUSTAINED"};
    // Real elapsed time is needed here, which the strip's standing clock cannot give.
    const auto typed = std::chrono::steady_clock::now();
    for (const std::string& event : events) {
        strip.FocusSpeakerField();
        driver.Text("JUDGE");
        driver.Press(13);  // to the event field
        driver.Text(event);
        driver.Press(13);  // stores
        // Empty right after Enter although the lock keeps the entry from the database, so the
        // operator can go on typing.
        EXPECT_EQ(strip.GetEventField()->toPlainText().toStdString(), "");
    }
    // The old store took the whole lock wait for the first Enter alone.
    EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(KelvorakSessionDatabase::kLockTimeoutMs));
    // The notice appears only after a while, so events are run until it does.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !strip.GetWaitingText().empty(); }, 60000));
    EXPECT_EQ(strip.GetWaitingText(),
              "The day's annotations are held by another program; they are kept and will be stored.");
    EXPECT_EQ(strip.height(), AnnotateDialog::kBaseHeight + AnnotateDialog::kWaitingLineHeight);
    // In Qt bottom() is the last row inside a rectangle, so a strip 60 high at y = 0 has bottom 59
    // and needs 60. The frame has to grow with the strip, or the notice would be cut off.
    EXPECT_GE(frame.GetClientArea()->height(), strip.geometry().bottom() + 1);
    QApplication::processEvents();
    const QString folder = QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER));
    QDir().mkpath(folder);
    EXPECT_TRUE(frame.grab().toImage().save(folder + "/annotations-waiting.png"));
    // Read while the lock is still held: the entries have to be on disk already, each event as the
    // whole text of an element.
    const std::string journal = testsupport::ReadWholeFile(AnnotationQueue::JournalPathFor(root + kJob + "/Databases/", kJob));
    for (const std::string& event : events) EXPECT_NE(journal.find(">" + event + "<"), std::string::npos) << journal;

    ASSERT_TRUE(holder.Release());
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return strip.GetWaitingText().empty(); }, 60000));
    // The notice may go before the last entry is written, so the store is waited for as well.
    ASSERT_TRUE(strip.WaitUntilStored(60000));
    std::vector<std::string> stored;
    std::set<std::string> keys;
    for (const auto& entry : testsupport::ReadDayDatabase(database)) {
        stored.push_back(entry.text);
        // Second and index together are an entry's key. A set drops duplicates, so three keys for
        // three entries mean that no two share one.
        keys.insert(entry.Attribute("ts") + "." + entry.Attribute("index"));
    }
    EXPECT_EQ(stored, events);
    EXPECT_EQ(keys.size(), events.size());
    // The line for the notice is given back once nothing waits.
    EXPECT_EQ(strip.height(), AnnotateDialog::kBaseHeight);
    frame.close();
}

// Entries of one millisecond by every path the strip stores: typed, by an
// auto-submit hotkey, sent by another program (copy-data) and by the
// recorders (two recorders' "Recording Started" at one instant). Every one
// is kept, each under its own key, in the order made.
TEST_F(AnnotateDialogTest, EveryEntryOfABurstWithinOneMillisecondIsKept) {
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/";
    setenv("PROGRAMDATA", dir.file("data").c_str(), 1);
    ASSERT_EQ(::mkdir((root + kJob).c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::WriteWholeFile(root + kJob + "/Hotkeys.dat", kHotkeys));
    CMainFrmVantor frame(root, kJob);
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    AnnotateDialog& strip = *frame.GetAnnotationWindow();
    ASSERT_EQ(strip.GetHotkeys().GetCount(), 3);
    // A quarter second past a whole one, as the index starts from the milliseconds. The extra half
    // millisecond keeps rounding in the double from turning 250 into 249.
    const double at = std::floor(WallClockTime().ToDouble()) + 0.2505;
    plat::ManualClock clock(at);
    strip.SetClock(&clock);

    Driver driver{strip};
    // The event texts in the order made, over all four paths; the day file has to give back the
    // same list.
    std::vector<std::string> made;
    for (const char* event : {"OPENING", "OBJECTION", "SUSTAINED"}) {
        strip.FocusSpeakerField();
        driver.Text("JUDGE");
        driver.Press(13);
        driver.Text(event);
        driver.Press(13);
        made.push_back(event);
    }
    // Three entries alike in speaker, text and time: they have to stay three and not be taken for
    // repeats.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(driver.Down(113));  // F2: MR. SMITH, Sworn in, stored at once
        driver.Up(113);
        made.push_back("Sworn in");
    }
    for (const char* event : {"sent", "sent again"}) {
        // Carries its own time, the same instant the strip's clock shows, so it competes for the
        // same keys as the typed entries.
        ChxAnnotation sent("clerk", "speaker", "JUDGE", event, kJob, at);
        KelvorakAnnotationsPacker packer("annotation");
        ASSERT_TRUE(sent.Serialize(&packer));
        std::unique_ptr<RawMessage> text(packer.SaveToBuffer());
        // Enters through the frame as another program's message does, not through the strip
        // directly.
        ASSERT_TRUE(frame.OnCopyData(1, std::string(reinterpret_cast<const char*>(text->GetData()),
                                                     static_cast<size_t>(text->GetLength()))));
        made.push_back(event);
    }
    for (int recorder = 0; recorder < 2; ++recorder) {
        // Identical in all fields, as when two recorders start together.
        ASSERT_TRUE(strip.AddAnnotation(ChxAnnotation("Recorder", "speaker", "Recorder", "Recording Started", kJob, at)));
        made.push_back("Recording Started");
    }
    ASSERT_TRUE(strip.WaitUntilStored(60000));

    std::vector<std::string> stored;
    // The first entry takes the millisecond itself and each later one the next free number, so the
    // ten entries run from 250 to 259 within the same second.
    int index = 250;
    for (const auto& entry : testsupport::ReadDayDatabase(strip.GetStore()->GetDatabase().BuildFilePath())) {
        stored.push_back(entry.text);
        EXPECT_EQ(entry.Attribute("ts"), std::to_string(static_cast<int64_t>(at)));
        EXPECT_EQ(entry.Attribute("index"), std::to_string(index++));
    }
    EXPECT_EQ(stored, made);
    frame.close();
}

}  // namespace
