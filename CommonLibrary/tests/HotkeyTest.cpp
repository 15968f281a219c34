/*
 * Checks hotkeys from the single record up to the file. A record is a row of fields, each ended by
 * a tilde; a collection joins its records with bars, and its file holds exactly that text. The
 * collection keeps one hotkey for a combination of shift, ctrl and key code, so adding an equal
 * one replaces it. Since tilde and bar are separators, texts that contain them are refused on
 * adding.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CommonLibrary/ctqHotkey.h"
#include "CommonLibrary/ctqHotkeyCollection.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// The two auto flags keep their defaults; tests that need them set them afterwards.
ctqHotkey Key(bool shift, bool ctrl, int code, std::string speaker, std::string event = "") {
    ctqHotkey hotkey;
    hotkey._bShift = shift;
    hotkey._bCtrl = ctrl;
    hotkey._nKeyCode = code;
    hotkey._sSpeakerText = std::move(speaker);
    hotkey._sEventText = std::move(event);
    return hotkey;
}

TEST(Hotkey, RecordParsesAndSerializesBack) {
    // The fields run: submit, tab, shift, ctrl, key code, speaker text, event text.
    const ctqHotkey hotkey(std::string("1~0~1~1~65~A~B~"));
    EXPECT_TRUE(hotkey._bAutoSubmit);
    EXPECT_FALSE(hotkey._bAutoTab);
    EXPECT_TRUE(hotkey._bShift);
    EXPECT_TRUE(hotkey._bCtrl);
    EXPECT_EQ(hotkey._nKeyCode, 65);
    EXPECT_EQ(hotkey._sSpeakerText, "A");
    EXPECT_EQ(hotkey._sEventText, "B");
    EXPECT_EQ(hotkey.Serialize(), "1~0~1~1~65~A~B~");

    ctqHotkey court = Key(false, true, 112, "THE COURT");
    court._bAutoTab = true;
    // The empty event text still gets its closing tilde, hence two at the end.
    EXPECT_EQ(court.Serialize(), "0~1~0~1~112~THE COURT~~");
}

TEST(Hotkey, FieldValuesReadAsLeadingDecimalNumbers) {
    struct Case {
        std::string text;
        bool submit, tab, shift, ctrl;
        int key;
    };
    // A flag is set only when its number is exactly 1, so 2 and -1 read as false. Leading blanks,
    // a plus sign and leading zeros are accepted, reading stops at the first other character
    // (65abc gives 65), and text without a number gives 0.
    const Case cases[] = {
        {"1~0~1~1~65~A~B", false, false, false, false, 0},  // seven fields: the default hotkey
        {"2~-1~yes~ 1~65abc~~~", false, false, false, true, 65},
        {"+1~01~0~0~-7~~~", true, true, false, false, -7},
        {"", false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        const ctqHotkey hotkey(c.text);
        EXPECT_EQ(hotkey._bAutoSubmit, c.submit) << c.text;
        EXPECT_EQ(hotkey._bAutoTab, c.tab) << c.text;
        EXPECT_EQ(hotkey._bShift, c.shift) << c.text;
        EXPECT_EQ(hotkey._bCtrl, c.ctrl) << c.text;
        EXPECT_EQ(hotkey._nKeyCode, c.key) << c.text;
    }
}

TEST(Hotkey, KeyDescriptions) {
    struct Case {
        bool shift, ctrl;
        int key;
        const char* text;
    };
    // The spacing is part of the expected text: two blanks after CTRL when SHIFT follows, four
    // when it does not. Function keys are the code minus 111, so 116 is F5 and 135 is F24; 136
    // lies past the end and has no name.
    const Case cases[] = {
        {true, true, 116, "CTRL  SHIFT  F5"}, {true, false, 65, "SHIFT  A"}, {false, false, 65, "A"},
        {false, true, 65, "CTRL    A"},      {false, false, 36, "N/A"},     {false, false, 112, "F1"},
        {false, false, 135, "F24"},          {false, false, 32, "(SPACEBAR)"}, {false, false, 48, "0"},
        {false, false, 105, "NUMPAD 9"},     {false, false, 111, "/"},      {false, false, 136, "N/A"},
    };
    for (const Case& c : cases) EXPECT_EQ(Key(c.shift, c.ctrl, c.key, "").GetKeyDescription(), c.text);
}

TEST(HotkeyCollection, EqualCombinationReplacesOthersAppend) {
    ctqHotkeyCollection keys;
    keys.FromSerialized("");
    EXPECT_EQ(keys.GetCount(), 0);
    // Both records are the plain key 65, so the second replaces the first and one hotkey remains.
    keys.FromSerialized("0~0~0~0~65~x~~|0~0~0~0~65~y~~");
    ASSERT_EQ(keys.GetCount(), 1);
    EXPECT_EQ(keys.GetHotkey(0)->_sSpeakerText, "y");
    EXPECT_EQ(keys.GetHotkey(1), nullptr);
    EXPECT_EQ(keys.GetHotkey(-1), nullptr);

    // Texts and auto flags do not count towards the combination, so this hotkey takes the place of
    // the one at index 0.
    ctqHotkey sameCombination = Key(false, false, 65, "z", "e");
    sameCombination._bAutoSubmit = true;
    EXPECT_TRUE(keys.AddHotkey(&sameCombination));
    ASSERT_EQ(keys.GetCount(), 1);
    EXPECT_TRUE(keys.GetHotkey(0)->_bAutoSubmit);
    EXPECT_EQ(keys.GetHotkey(0)->_sEventText, "e");

    // Each differs from the stored hotkey in just one of shift, ctrl and key code, which is enough
    // to be added: 1 + 3 = 4.
    for (const ctqHotkey& other : {Key(true, false, 65, "s"), Key(false, true, 65, "c"), Key(false, false, 66, "b")})
        EXPECT_TRUE(keys.AddHotkey(&other));
    EXPECT_EQ(keys.GetCount(), 4);
    // Indexes outside 0 to 3 are ignored.
    keys.RemoveHotkey(4);
    keys.RemoveHotkey(-1);
    EXPECT_EQ(keys.GetCount(), 4);
    // Later hotkeys move down one place, so an index held by a caller no longer names the same
    // hotkey.
    keys.RemoveHotkey(0);
    EXPECT_EQ(keys.GetHotkey(0)->_sSpeakerText, "s");

    // A broken piece adds the default hotkey (key 0).
    keys.FromSerialized("garbage");
    // Three were left after the removal; FromSerialized adds to them and does not clear first.
    EXPECT_EQ(keys.GetCount(), 4);
    EXPECT_EQ(keys.GetHotkey(3)->_nKeyCode, 0);
}

TEST(HotkeyCollection, TextsWithTildeOrBarAreRefused) {
    ctqHotkeyCollection keys;
    for (const ctqHotkey& bad : {Key(false, false, 65, "A~B"), Key(false, false, 66, "", "x|y")}) {
        EXPECT_FALSE(keys.AddHotkey(&bad));
    }
    EXPECT_EQ(keys.GetCount(), 0);
    EXPECT_FALSE(ctqHotkey::IsStorableText("a|b"));
    EXPECT_TRUE(ctqHotkey::IsStorableText("MR. JONES"));
}

TEST(HotkeyFile, WrittenFileReadsBackByteExact) {
    testsupport::TempDir dir;
    const std::string path = ctqHotkeyCollection::FilePath(dir.path(), "");
    ctqHotkeyCollection keys;
    ctqHotkey court = Key(false, true, 112, "THE COURT");
    court._bAutoTab = true;
    ctqHotkey objection = Key(true, false, 79, "", "Objection");
    objection._bAutoSubmit = true;
    keys.AddHotkey(&court);
    keys.AddHotkey(&objection);
    ASSERT_TRUE(keys.SaveFile(path));
    // Records stand in the order they were added, with a bar between them and none at the end.
    const std::string expected = "0~1~0~1~112~THE COURT~~|1~0~1~0~79~~Objection~";
    EXPECT_EQ(testsupport::ReadWholeFile(path), expected);

    ctqHotkeyCollection read;
    ASSERT_TRUE(read.LoadFile(path, false));
    EXPECT_EQ(read.Serialize(), expected);
    ASSERT_TRUE(read.SaveFile(path));
    EXPECT_EQ(testsupport::ReadWholeFile(path), expected);
}

TEST(HotkeyFile, HandMadeFileLoadsAndReplacesTheWholeCollection) {
    testsupport::TempDir dir;
    // The second argument names a subfolder, which the test creates below before the file can be
    // made there.
    const std::string path = ctqHotkeyCollection::FilePath(dir.path(), "Hearing 12");
    ctqHotkeyCollection keys;
    const ctqHotkey old = Key(false, false, 90, "DELETED");
    keys.AddHotkey(&old);

    // No file yet: it is created empty, and an empty file leaves no hotkey.
    EXPECT_FALSE(keys.LoadFile(path, false));
    // A failed load leaves the collection as it was.
    EXPECT_EQ(keys.GetCount(), 1);
    std::string folder = dir.path() + "/Hearing 12";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(keys.LoadFile(path, true));
    EXPECT_EQ(keys.GetCount(), 0);

    ASSERT_TRUE(testsupport::WriteWholeFile(path, "0~1~0~1~112~THE COURT~~|1~0~0~1~113~MR. SMITH~Sworn in~"));
    // Puts a hotkey back in, so the load has something to replace. The last check finds it gone:
    // LoadFile replaces the collection where FromSerialized adds to it.
    keys.AddHotkey(&old);
    ASSERT_TRUE(keys.LoadFile(path, true));
    ASSERT_EQ(keys.GetCount(), 2);
    EXPECT_EQ(keys.GetHotkey(0)->GetKeyDescription(), "CTRL    F1");
    EXPECT_TRUE(keys.GetHotkey(0)->_bAutoTab);
    EXPECT_EQ(keys.GetHotkey(1)->_sEventText, "Sworn in");
    EXPECT_TRUE(keys.GetHotkey(1)->_bAutoSubmit);
    EXPECT_EQ(keys.GetIndexIfAlreadyExists(&old), -1);
}

}  // namespace
