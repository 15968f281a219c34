// The record sealer started on recordings where a hostile hand left its
// working directory: a transaction file nested a hundred thousand levels
// deep, and a plain file, a FIFO or a symbolic link under the working
// directory's name. Each start ends with the recovery dialog saying what it
// found and offering only what is safe; the day stays as it was (a name set
// aside is the only change, and only when asked for).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/message_box.h"
#include "player/PellucanMain.h"
#include "player/PlayerConfiguration.h"
#include "player/SessionRecoveryDialog.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/SealerFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace sealertest;
namespace fs = std::filesystem;

// Each case plants its obstacle under this name inside Recordings, and a name set aside is looked
// for later by the same name with ".bad-" after it.
constexpr const char* kWork = "SealingWorkInProgress";

// A dialog without a list "1004" gives an empty vector: the loop condition tests the pointer
// before it asks for a count.
std::vector<std::string> LinesOf(QDialog* dialog) {
    std::vector<std::string> lines;
    auto* list = dialog->findChild<QListWidget*>("1004");
    for (int i = 0; list && i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Looks for text anywhere in a line and reads the list afresh on each call, so Pump can poll it
// while the dialog is still adding lines.
bool HasLineWith(QDialog* dialog, const std::string& text) {
    for (const std::string& line : LinesOf(dialog))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Every entry below folder, links not followed: its kind, size and time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // Keys are paths relative to folder. Mode, size and modification time stay as they are when a
    // name is renamed, so an entry set aside can be compared with what it was under its old name.
    std::map<std::string, std::string> out;
    std::error_code error;
    // With an error code in place of exceptions, a folder that does not exist gives an empty map.
    // The iterator does not enter linked folders by default, so a link is listed as one entry and
    // its target stays out.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // The lock file is left out so that its coming or going during a run does not count as a
        // change to the day.
        if (it->path().filename() == "Recordings.lock") continue;
        // lstat describes a link itself, where stat would describe its target. The mode holds the
        // type bits too, so a file replaced by a FIFO shows up as a difference.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // A folder by its name alone: what is in it is listed apart.
        out[it->path().lexically_relative(folder).string()] =
            S_ISDIR(st.st_mode) ? std::string("folder")
                                : std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

// The text is well formed, so its depth is the one odd thing about it: Nested(2, "a") gives
// "<a><a></a></a>". With 100000 levels and an 18-letter name each level takes 20 + 21 characters,
// 4.1 million in all.
std::string Nested(int levels, const char* name) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += std::string("<") + name + ">";
    for (int i = 0; i < levels; ++i) text += std::string("</") + name + ">";
    return text;
}

// Each case writes a fresh day, plants one obstacle in it, runs the program in sealing mode
// through the dialog and compares the tree before and after.
TEST(HostileFiles, TheSealerSaysWhatStandsInItsWorkingDirectoryAndChangesNothingUnasked) {
    testsupport::TempDir dir;
    kittest::EnsureApplication();
    const char* kCorrupt = "   Transaction file seems to be corrupt ... only allowed action is working directory removal.";
    struct Case {
        const char* what;
        // Gets the Recordings folder after the day is written and before the first snapshot. An
        // ASSERT that fails in here leaves this function alone, so the caller has to ask
        // HasFatalFailure.
        std::function<void(const std::string& recordings)> make;
        const char* line;    // a line of the dialog that says what it found
        // The button's object name. The others of 1024 to 1027 must be disabled.
        const char* action;  // the one button offered
        bool setAside;       // pressed: the name is kept aside, nothing else changes
    };
    const std::string deepSeal = Nested(100000, "EncryptionComplete");
    const std::string deepUnseal = Nested(100000, "DecryptionComplete");
    // Lies outside the root of each case, so the snapshot of the root cannot see it and the link's
    // target needs a snapshot of its own.
    const std::string elsewhere = dir.file("elsewhere");
    // The link case must stay fifth: the dialog handler picks it out by its number.
    const Case cases[] = {
        {"a sealing transaction nested 100000 levels deep",
         [&](const std::string& r) {
             fs::create_directories(r + "/" + kWork);
             ASSERT_TRUE(testsupport::WriteWholeFile(r + "/" + kWork + "/ENCRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml",
                                                     deepSeal));
         },
         kCorrupt, "1025", false},
        {"an unsealing transaction nested 100000 levels deep",
         [&](const std::string& r) {
             fs::create_directories(r + "/" + kWork);
             ASSERT_TRUE(testsupport::WriteWholeFile(r + "/" + kWork + "/DECRYPTION_COMPLETE_MOVE_IN_PROGRESS.xml",
                                                     deepUnseal));
         },
         kCorrupt, "1025", false},
        {"a plain file under the working directory's name",
         [](const std::string& r) { ASSERT_TRUE(testsupport::WriteWholeFile(r + "/" + kWork, "notes")); },
         "is a plain file, not a folder: it holds no recorded data.", "1027", true},
        {"a FIFO under the working directory's name",
         [](const std::string& r) { ASSERT_EQ(::mkfifo((r + "/" + kWork).c_str(), 0600), 0); },
         "is a FIFO, not a folder: it holds no recorded data.", "1027", true},
        {"a symbolic link to a folder of recordings under the working directory's name",
         [&](const std::string& r) {
             fs::create_directories(elsewhere + "/000/20240422");
             ASSERT_TRUE(testsupport::WriteWholeFile(elsewhere + "/000/20240422/Court 4~6626a6ea~0~0~0~0.mp3",
                                                     std::string(1440, '\x55')));
             fs::create_directory_symlink(elsewhere, r + "/" + kWork);
         },
         "is a symbolic link to \"", "1027", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir.file("Case" + std::to_string(n++));
        WriteSealerDay(root);
        if (HasFatalFailure()) return;
        const std::string recordings = root + "/Recordings";
        c.make(recordings);
        if (HasFatalFailure()) return;
        // Taken after make, so the planted obstacle is part of the state that has to survive.
        const auto before = Snapshot(root);
        const auto elsewhereBefore = Snapshot(elsewhere);

        PlayerConfiguration config;
        config.rootPath = root;
        config.autoRefresh = false;
        ASSERT_TRUE(WritePlayerConfiguration(PlayerConfigurationPath(), config));
        plat::gui::ScriptedDialogs scripted;
        scripted.Answer(plat::gui::kIdYes);
        // Set near the end of the handler. If an ASSERT in there returns early it stays false, and
        // the check after the run fails the case.
        bool handled = false;
        std::vector<std::string> lines;
        // Registered before RunPellucan, since the dialog opens while that call is running.
        auto driver = WhenDialogOpens("136", [&](QDialog* dialog) {
            ASSERT_TRUE(Pump([&] { return HasLineWith(dialog, c.line); })) << LinesOf(dialog).back();
            // With action "1025", for example, 1025 must be enabled and 1024, 1026 and 1027 must
            // not be.
            for (const char* id : {"1024", "1025", "1026", "1027"})
                EXPECT_EQ(ButtonOf(dialog, id)->isEnabled(), std::string(id) == c.action) << id;
            EXPECT_FALSE(HasLineWith(dialog, "only copy")) << "a link is no copy of ours";
            if (c.setAside) {
                EXPECT_TRUE(ButtonOf(dialog, "1027")->isVisible());
                // n was already raised when the root was named, so 5 stands for Case4, the link.
                if (n == 5) {
                    // The link's line names both folders: it is shown whole,
                    // wrapped, and nothing scrolls sideways.
                    auto* list = dialog->findChild<QListWidget*>("1004");
                    ASSERT_NE(list, nullptr);
                    const int width = list->viewport()->width();
                    int wrapped = 0;
                    for (int i = 0; i < list->count(); ++i) {
                        const QRect rect = list->visualItemRect(list->item(i));
                        EXPECT_LE(rect.right(), width) << list->item(i)->text().toStdString();
                        // Adds 1 for each row taller than the first, which serves as the height of
                        // an unwrapped line.
                        wrapped += rect.height() > list->visualItemRect(list->item(0)).height();
                    }
                    EXPECT_GE(wrapped, 1) << "the link's line takes more than one row";
                    dialog->grab().save(kittest::ScreenshotPath("pellucan-dialog-136-link.png"));
                }
                // The rename has to be reported in the list before the dialog is left, or the
                // snapshot after the run could miss it.
                Click(dialog, "1027");
                EXPECT_TRUE(Pump([&] { return HasLineWith(dialog, "   Setting the working directory aside OK."); }))
                    << LinesOf(dialog).back();
            }
            lines = LinesOf(dialog);
            handled = true;
            Click(dialog, "2");
        });
        PellucanOptions options;
        options.started = [&](VindrelUserInterface& window) {
            ShutsDownOnReturn closes{window};
            // Waits for the handler and for the sealer's work to end, so the window is not shut
            // down in the middle of a recovery.
            EXPECT_TRUE(Pump([&] { return handled && !window.SealerBusy(); })) << "no recovery was offered";
            window.Shutdown();
        };
        EXPECT_EQ(RunPellucan({"-sealingMode"}, options), 0);
        ASSERT_TRUE(handled);

        auto after = Snapshot(root);
        // The moved entry is put back under its old name in the map alone. One comparison of the
        // whole maps then shows that nothing else changed.
        if (c.setAside) {
            // The name alone moved, to SealingWorkInProgress.bad-<time>.
            std::string aside;
            // The end of the name is a time the test cannot know, so the entry is found by its
            // prefix; rfind from position 0 matches at the start or not at all.
            for (const auto& [path, what] : after)
                if (path.rfind("Recordings/SealingWorkInProgress.bad-", 0) == 0) aside = path;
            ASSERT_FALSE(aside.empty()) << "kept aside";
            EXPECT_EQ(after[aside], before.at(std::string("Recordings/") + kWork));
            after.erase(aside);
            after[std::string("Recordings/") + kWork] = before.at(std::string("Recordings/") + kWork);
        }
        EXPECT_EQ(after, before) << "the day is as it was";
        EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore) << "a link's target is never touched";
    }
}

}  // namespace
