// The hotkey editor's rules without a window: Add and Edit against a job's
// file as the recorder reads it, the command line, and template names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CommonLibrary/ctqHotkeyCollection.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/lumbrot/EditorCommandLine.h"
#include "utilities/lumbrot/HotkeyEditing.h"
#include "utilities/lumbrot/HotkeyTemplates.h"

namespace {

namespace fs = std::filesystem;
using hotkeyediting::Outcome;

// Sets the combination and texts and leaves auto-submit and auto-tab at the class's defaults. The
// default texts hold no separator, so a case that gives none is not refused for its texts.
ctqHotkey Key(int code, bool ctrl, bool shift, const char* speaker = "S", const char* note = "N") {
    ctqHotkey h;
    h._nKeyCode = code;
    h._bCtrl = ctrl;
    h._bShift = shift;
    h._sSpeakerText = speaker;
    h._sEventText = note;
    return h;
}

constexpr int kF3 = 114, kF5 = 116, kF = 70, kOne = 49;

// Each case loads the same two hotkeys from a file, makes one Add or Edit, saves only if the
// result says so and compares the file byte for byte. In a record the first field is auto-submit,
// the third Shift, the fourth Ctrl and the fifth the key code, followed by speaker and note; "|"
// stands between records.
TEST(LumbrotRules, AddAndEditGiveTheMessagesAndTheFileBytes) {
    // The job's file before each case: Ctrl+1 and F5.
    const std::string before = "0~0~0~1~49~Judge~Ruling~|1~1~0~0~116~Witness~Answer~";
    struct Case {
        const char* name;
        bool edit;
        long row;  // for Edit
        ctqHotkey hotkey;
        Outcome outcome;
        // The row expected in the result: the conflicting one for a duplicate, the added or edited
        // one when done.
        long duplicateRow;
        bool saved;
        const char* file;  // the file after the save ("" = unchanged)
    };
    // Rows count from 0: Ctrl+1 is row 0 and F5 row 1, so an added Shift+F3 becomes row 2. Ctrl+F
    // is refused by Add but taken by Edit, which does not look at reserved combinations. That edit
    // also turns F5's leading "1~1" into "0~0", since the whole hotkey is replaced, flags
    // included. The row edited into itself finds its own combination at row 0 and is allowed.
    const Case cases[] = {
        {"a duplicate", false, -1, Key(kF5, false, false, "X", "Y"), Outcome::kDuplicate, 1, false, ""},
        {"F3 refused, the file still rewritten", false, -1, Key(kF3, false, false), Outcome::kReserved, -1, true,
         "0~0~0~1~49~Judge~Ruling~|1~1~0~0~116~Witness~Answer~"},
        {"Shift+F3 accepted", false, -1, Key(kF3, false, true, "Clerk", "Exhibit"), Outcome::kDone, 2, true,
         "0~0~0~1~49~Judge~Ruling~|1~1~0~0~116~Witness~Answer~|0~0~1~0~114~Clerk~Exhibit~"},
        {"Ctrl+F refused by Add", false, -1, Key(kF, true, false), Outcome::kReserved, -1, true,
         "0~0~0~1~49~Judge~Ruling~|1~1~0~0~116~Witness~Answer~"},
        {"Ctrl+F accepted by Edit", true, 1, Key(kF, true, false, "W", "A"), Outcome::kDone, 1, true,
         "0~0~0~1~49~Judge~Ruling~|0~0~0~1~70~W~A~"},
        {"a row edited into itself", true, 0, Key(kOne, true, false, "Judge", "Objection"), Outcome::kDone, 0, true,
         "0~0~0~1~49~Judge~Objection~|1~1~0~0~116~Witness~Answer~"},
        {"an edit onto another row's key", true, 0, Key(kF5, false, false), Outcome::kDuplicate, 1, false, ""},
        {"a speaker text with |", false, -1, Key(kF3, true, true, "A|B"), Outcome::kBadText, -1, false, ""},
        {"a note text with ~ on Edit", true, 0, Key(kOne, true, false, "J", "a~b"), Outcome::kBadText, -1, false, ""},
    };
    // A new folder and file for each case, so no case sees what an earlier one wrote.
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir.file("Hotkeys.dat");
        ASSERT_TRUE(testsupport::WriteWholeFile(path, before));
        ctqHotkeyCollection hotkeys;
        ASSERT_TRUE(hotkeys.LoadFile(path, false));
        const hotkeyediting::Result r =
            c.edit ? hotkeyediting::Edit(hotkeys, c.row, c.hotkey) : hotkeyediting::Add(hotkeys, c.hotkey);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        // The other refusals have no row to name, so theirs is not compared.
        if (c.outcome == Outcome::kDuplicate || c.outcome == Outcome::kDone) {
            EXPECT_EQ(r.row, c.duplicateRow) << c.name;
        }
        EXPECT_EQ(r.save, c.saved) << c.name;
        // Plays the caller's part. For a refused reserved key this writes the unchanged list,
        // which is why those cases expect the original bytes although saved is true.
        if (r.save) {
            ASSERT_TRUE(hotkeys.SaveFile(path));
        }
        // An empty expected text means the file must still hold what it held before.
        EXPECT_EQ(testsupport::ReadWholeFile(path), *c.file ? c.file : before) << c.name;
        // What the editor wrote is what the recorder's class reads back.
        ctqHotkeyCollection reread;
        ASSERT_TRUE(reread.LoadFile(path, false));
        // Loading and serializing again must give the same bytes, so nothing is lost or reordered
        // on the way.
        EXPECT_EQ(reread.Serialize(), testsupport::ReadWholeFile(path)) << c.name;
    }
    // The three Ctrl+Shift keys, which the cases above do not reach. The two refusals after them
    // show that the modifiers must match exactly: Ctrl+N lacks Shift, and Ctrl+Shift+F has one too
    // many.
    EXPECT_TRUE(hotkeyediting::IsReservedCombination(Key(78, true, true)));
    EXPECT_TRUE(hotkeyediting::IsReservedCombination(Key(82, true, true)));
    EXPECT_TRUE(hotkeyediting::IsReservedCombination(Key(83, true, true)));
    EXPECT_FALSE(hotkeyediting::IsReservedCombination(Key(78, true, false)));
    EXPECT_FALSE(hotkeyediting::IsReservedCombination(Key(kF, true, true)));
}

TEST(LumbrotRules, DeleteAndTemplateMergeKeepTheOrder) {
    ctqHotkeyCollection hotkeys;
    hotkeys.FromSerialized("0~0~0~1~49~Judge~Ruling~|1~1~0~0~116~Witness~Answer~");
    ctqHotkeyCollection from;
    from.FromSerialized("1~0~0~1~49~Court~Recess~|0~0~1~0~65~Clerk~Exhibit~");
    // Ctrl+1 is in both lists, so row 0 takes the new texts and the auto-submit flag in place.
    // Shift+A (65) matches nothing and becomes the third row, while F5 stays untouched between
    // them.
    hotkeyediting::Merge(hotkeys, from);
    EXPECT_EQ(hotkeys.Serialize(), "1~0~0~1~49~Court~Recess~|1~1~0~0~116~Witness~Answer~|0~0~1~0~65~Clerk~Exhibit~");
    // Row 5 of a list of three: refused, and the serialized text below shows that nothing was
    // lost.
    EXPECT_EQ(hotkeyediting::Delete(hotkeys, 5).outcome, Outcome::kNoRow);
    // Removes F5 from the middle, so Shift+A moves up from row 2 to row 1.
    EXPECT_TRUE(hotkeyediting::Delete(hotkeys, 1).save);
    EXPECT_EQ(hotkeys.Serialize(), "1~0~0~1~49~Court~Recess~|0~0~1~0~65~Clerk~Exhibit~");
    EXPECT_EQ(hotkeyediting::Copy(hotkeys)->Serialize(), hotkeys.Serialize());
}

TEST(LumbrotCommandLine, TakesTheFileWholeAndTemplatesOnlyByTheirPrefix) {
    struct Case {
        std::vector<std::string> args;
        bool ok, templateMode;
        const char* file;
        const char* name;
    };
    // Only a leading "template," switches to template mode; the same text inside a folder name
    // does not. Commas, blanks and "~" stay part of the path, and the template's name is the file
    // name without ".dat". A missing or empty argument is refused with the usage text.
    const Case cases[] = {
        {{"template,/srv/x/a.dat"}, true, true, "/srv/x/a.dat", "a"},
        {{"/srv/Rec, Court 2/~job7/Hotkeys.dat"}, true, false, "/srv/Rec, Court 2/~job7/Hotkeys.dat", ""},
        {{"/srv/a~b/c,d/Hotkeys.dat"}, true, false, "/srv/a~b/c,d/Hotkeys.dat", ""},
        {{"/srv/template,x/Hotkeys.dat"}, true, false, "/srv/template,x/Hotkeys.dat", ""},
        {{"template,/t/My Keys.dat", "--near", "10,20,600,400"}, true, true, "/t/My Keys.dat", "My Keys"},
        {{}, false, false, "", ""},
        {{""}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        EditorCommandLine line;
        std::string error;
        // The message guards against the case without arguments, where args[0] does not exist.
        ASSERT_EQ(EditorCommandLine::Parse(c.args, &line, &error), c.ok) << (c.args.empty() ? "" : c.args[0]);
        if (!c.ok) {
            EXPECT_NE(error.find("Usage: Lumbrot"), std::string::npos);
            continue;
        }
        EXPECT_EQ(line.templateMode, c.templateMode) << c.args[0];
        EXPECT_EQ(line.hotkeyFile, c.file);
        EXPECT_EQ(line.templateName, c.name);
    }
    EditorCommandLine near;
    std::string error;
    // A round trip: the arguments built for a template with a window rectangle must be read back
    // by the same parser.
    ASSERT_TRUE(EditorCommandLine::Parse(EditorCommandLine::ForTemplate("/t/a.dat", EditorCommandLine::Rect{5, 6, 7, 8}),
                                         &near, &error));
    // Asserted, not just expected, because the next line reads the optional's value.
    ASSERT_TRUE(near.near.has_value());
    EXPECT_EQ(near.near->x + near.near->y + near.near->width + near.near->height, 26);
    EXPECT_TRUE(near.templateMode);
}

TEST(LumbrotTemplates, NamesNeverReachOutsideTheFolderAndListsAreSorted) {
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/settings/hktemplates";
    std::ofstream(dir.path() + "/x.dat") << "outside";
    fs::create_directories(dir.path() + "/settings/a");
    std::ofstream(dir.path() + "/settings/a/b.dat") << "outside";
    // Path separators, dots, the empty name, a line break and "~" each fall outside the allowed
    // characters.
    for (const char* bad : {"../x", "a/b", "", "..", "a.b", "x\n", "~x"}) {
        EXPECT_FALSE(hotkeytemplates::IsValidName(bad)) << bad;
        EXPECT_EQ(hotkeytemplates::PathOf(folder, bad), "") << bad;
        std::string reason;
        // The refused name gives an empty path, so Remove returns before it tries to delete.
        EXPECT_FALSE(hotkeytemplates::Remove(folder, bad, &reason)) << bad;
    }
    EXPECT_TRUE(plat::fs::Exists(dir.path() + "/x.dat"));
    EXPECT_TRUE(plat::fs::Exists(dir.path() + "/settings/a/b.dat"));

    std::vector<std::string> names;
    // Only the settings folder exists so far; Enumerate has to create the template folder and then
    // finds it empty.
    ASSERT_TRUE(hotkeytemplates::Enumerate(folder, &names));
    EXPECT_TRUE(names.empty());
    // The temporary stream is closed at the end of the statement and leaves an empty file behind.
    for (const char* name : {"zeta", "Alpha 2", "mid-day_1"}) std::ofstream(hotkeytemplates::PathOf(folder, name));
    // A folder with the right ending and a file with the wrong one: both must be missing from the
    // list.
    fs::create_directories(folder + "/folder.dat");
    std::ofstream(folder + "/notes.txt");
    ASSERT_TRUE(hotkeytemplates::Enumerate(folder, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha 2", "mid-day_1", "zeta"}));
    std::string reason;
    EXPECT_TRUE(hotkeytemplates::Remove(folder, "zeta", &reason)) << reason;
    // The file went with the first call, so the second must fail with the message of the failed
    // deletion, not the one about names.
    EXPECT_FALSE(hotkeytemplates::Remove(folder, "zeta", &reason));
    EXPECT_NE(reason.find("could not be removed"), std::string::npos);
}

}  // namespace
