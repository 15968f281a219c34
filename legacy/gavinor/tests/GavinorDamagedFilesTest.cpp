// Damaged files are refused, within their bounds, whatever they claim.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/EncryptionFile.h"
#include "common/CUniqueFile.h"
#include "legacy/gavinor/GavinorManager.h"
#include "legacy/gavinor/tests/DayFixture.h"
#include "legacy/gavinor/tests/WavFixture.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Falls at 12:00 UTC, so times a few seconds away share one local day folder in zones up to eleven
// hours from UTC.
const long kStart = 1765195200;

// Overwrites four bytes in the machine's own byte order, which matches the WAV fields only on a
// little-endian machine. There is no bounds check: at + 4 must not exceed the size.
void Patch32(std::string& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(GavinorDamagedFiles, WaveHeadersThatLieAreRefused) {
    testsupport::TempDir dir;
    const std::string good = gavinor_test::SoxGsmWav(dir.path(), 3, 700);
    size_t dataAt = 0;
    gavinor_test::WavData(good, &dataAt);
    // The patches below rely on this layout: the RIFF size at 4, the format chunk's size at 16,
    // its tag at 20 and the data size at 56. Another header length would make them hit the wrong
    // fields, so the test stops here.
    ASSERT_EQ(dataAt, 60u);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"data chunk longer than the file", good});
    // The data chunk now claims the length of the whole file, 60 bytes more than follow its
    // header.
    Patch32(cases.back().bytes, dataAt - 4, static_cast<uint32_t>(good.size()));
    cases.push_back({"RIFF size past the end", good});
    Patch32(cases.back().bytes, 4, 0x7FFFFFF0u);
    cases.push_back({"format chunk past the end", good});
    // Added to the chunk's start at 20 in 32 bits, this size wraps round to 4 and would look as if
    // it fitted. The bounds check has to survive that.
    Patch32(cases.back().bytes, 16, 0xFFFFFFF0u);
    cases.push_back({"another codec's format", good});
    // Turns the tag 0x31 into 0x55, the MP3 tag, while the file name still says type 49.
    cases.back().bytes[20] = 0x55;
    cases.push_back({"no RIFF at all", std::string(good.size(), 'x')});
    // The format chunk's contents start at 20 and are 20 bytes long, so a cut at 30 falls in the
    // middle of them.
    cases.push_back({"header cut short", good.substr(0, 30)});
    for (const Case& c : cases) {
        // Each case gets its own root, so no file of an earlier case can answer the search.
        testsupport::TempDir root;
        gavinor_test::WriteChannelFile(root.path(), 0, "Hall", kStart, 49, "wav", c.bytes);
        CAudioFileDB db(root.path());
        std::unique_ptr<CUniqueFile> file(db.FindFileForTime(kStart + 1, "Hall", 0));
        EXPECT_EQ(file, nullptr) << c.what;
        cGavinorManager manager(plat::msg::kNoTarget);
        manager.AddDataSource(root.path());
        EXPECT_FALSE(manager.SetPosition("Hall", kStart + 1)) << c.what;
    }
    // The undamaged file is found.
    testsupport::TempDir root;
    gavinor_test::WriteChannelFile(root.path(), 0, "Hall", kStart, 49, "wav", good);
    // The database is a temporary that is gone after this statement, while the file it returned
    // stays owned here.
    std::unique_ptr<CUniqueFile> file(CAudioFileDB(root.path()).FindFileForTime(kStart + 1, "Hall", 0));
    EXPECT_NE(file, nullptr);
}

TEST(GavinorDamagedFiles, VideoFramesPastTheEndAreRefused) {
    testsupport::TempDir dir;
    const std::string folder = gavinor_test::MakeDayFolder(dir.path(), 0, kStart);
    for (const char* damage : {"overlong-last", "cut-header"}) {
        // Both damages use the same path, so the second run of the tool replaces the first file.
        const std::string path = folder + "/" + gavinor_test::ChannelFileName("Hall", kStart, 0, 300, "hxv");
        ASSERT_EQ(gavinor_test::Run(testsupport::BuildTreeFile(OLDHXV_TOOL),
                                    {"--out", path, "--start", std::to_string(kStart), "--frames", "4", "--damage",
                                     damage}),
                  0);
        BITMAPINFOHEADER header;
        long end = 0, start = 0;
        // Reading the times takes in the whole file, so damage near its end is enough to refuse
        // it, and FindVideoFile below then finds nothing. SelectVideoFile still accepts the file,
        // which lets the frames be walked one by one.
        EXPECT_FALSE(gavinor::GetVideoFileTimes(path, &header, &end, &start)) << damage;
        const time_t t = kStart + 1;
        struct tm local {};
        localtime_r(&t, &local);
        std::string found;
        EXPECT_FALSE(cGavinorManager::FindVideoFile(dir.path(), local, "", &found, &start)) << damage;
        // Frame by frame: the frame that runs past the end is never copied.
        cGavinorManager manager(plat::msg::kNoTarget);
        ASSERT_TRUE(manager.SelectVideoFile(path));
        std::vector<uint8_t> buffer(2000);
        int frames = 0;
        // Selecting the file already stands on the first frame, so copying comes before moving.
        // The limit of 10 ends the loop if the manager never reports the end.
        do {
            if (manager.CopyCurrentVideoFrame(buffer.data(), static_cast<int>(buffer.size())) > 0) ++frames;
        } while (manager.MoveFrameToNextHeader() == 1 && frames < 10);
        // With overlong-last the fourth frame reaches past the end, so three are copied. With
        // cut-header all four can be copied, and the damage only stops the move beyond them.
        EXPECT_EQ(frames, std::string(damage) == "overlong-last" ? 3 : 4) << damage;
    }
    // A file that is only a bitmap header: no frame to select.
    const std::string bare = folder + "/bare.hxv";
    // 40 bytes are exactly one BITMAPINFOHEADER, so nothing is left for a first frame.
    ASSERT_TRUE(testsupport::WriteWholeFile(bare, std::string(40, '\0')));
    cGavinorManager manager(plat::msg::kNoTarget);
    EXPECT_FALSE(manager.SelectVideoFile(bare));
}

TEST(GavinorDamagedFiles, RangeRecordFilesCutOrTamperedAreRefused) {
    testsupport::TempDir dir;
    const std::string path =
        gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", kStart, 102, "mp3", std::string(40000, 'a'));
    ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(path, kStart + 1, kStart + 2, 4000, 9));
    // Enciphering the same range a second time succeeds too, and the record file still holds a
    // single record, as the list size below shows.
    ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(path, kStart + 1, kStart + 2, 4000, 9));
    const std::string datPath = gavinor_test::MakeDayFolder(dir.path(), 0, kStart) + "/" +
                                chxEncryptionFile::RecordFileName("Hall", kStart + 1, kStart + 2);
    const std::string good = testsupport::ReadWholeFile(datPath);
    std::vector<std::unique_ptr<chxEncryptedFileData>> list;
    ASSERT_TRUE(chxEncryptionFile::ParseEncryptionFile(datPath, list));
    ASSERT_EQ(list.size(), 1u);
    const std::string record = list[0]->Serialize();
    // Starts from the good text on every call, so each case carries one damage only. A search text
    // that is missing is reported and the text returned unchanged, because replacing at npos would
    // throw.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The name is changed inside a copy of the record first, and the whole record is then swapped
    // in the file, so nothing else in the file changes.
    std::string withField = record;
    withField.replace(withField.find(list[0]->SourceName), list[0]->SourceName.size(), "../../escape.mp3");
    // The record's offset is 4000, one second into the file, and its length 8000, two seconds with
    // both ends counted. The literals are split after 0x81 because a hex escape would swallow the
    // digits that follow. The zero-byte case passes its length of 7, since a plain literal would
    // end at the zero.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut in a record", good.substr(0, good.size() - 12)},
        {"cut at a line", good.substr(0, good.find('\n') + 1)},
        {"trailer count wrong", replaced("END 1", "END 2")},
        {"no header", good.substr(good.find('\n') + 1)},
        {"negative offset", replaced("\x81" "4000\x81", "\x81-4000\x81")},
        {"length past 2 GiB", replaced("\x81" "4000\x81" "8000", "\x81" "4000\x81" "9999999999")},
        {"a path for a name", replaced(record, withField)},
        {"a zero byte in the location", replaced("\x81" "Hall\x81", std::string("\x81" "Ha\0ll\x81", 7))},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::WriteWholeFile(datPath, c.text));
        // Emptied before each parse, so the check below shows that a refused file leaves no
        // partial records behind.
        list.clear();
        EXPECT_FALSE(chxEncryptionFile::ParseEncryptionFile(datPath, list)) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
        // Enciphering that range again does not write over the damaged record.
        EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path, kStart + 1, kStart + 2, 4000, 9)) << c.what;
        // The damaged record must stay byte for byte as it was, even though the second call was
        // asked to write the same file name.
        EXPECT_EQ(testsupport::ReadWholeFile(datPath), c.text) << c.what;
    }
    // A record file larger than any real one is not read at all.
    ASSERT_TRUE(testsupport::WriteWholeFile(datPath, good + std::string(chxEncryptionFile::kMaxRecordFileBytes, '\n')));
    // The file exceeds the limit by the length of the good text in front of the padding.
    EXPECT_FALSE(chxEncryptionFile::ParseEncryptionFile(datPath, list));
}

// Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
// reader that opened one without checking the file type would therefore hang the test rather than
// fail it.
TEST(GavinorDamagedFiles, FifosAndFoldersInPlaceOfFilesAreNeverWaitedOn) {
    testsupport::TempDir dir;
    const std::string path0 =
        gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", kStart, 102, "mp3", std::string(40000, 'a'));
    const std::string path1 =
        gavinor_test::WriteChannelFile(dir.path(), 1, "Hall", kStart, 102, "mp3", std::string(40000, 'b'));
    const std::string folder0 = gavinor_test::MakeDayFolder(dir.path(), 0, kStart);
    // A folder named like a channel file, and FIFOs named like a record file
    // and a video file.
    std::filesystem::create_directories(folder0 + "/" + gavinor_test::ChannelFileName("Hall", kStart - 5, 0, 102, "mp3"));
    // Named for the range kStart to kStart+1, the same one EncryptRecordData is given at the end,
    // so that call meets the FIFO where its record would go.
    const std::string fifoDat = folder0 + "/" + chxEncryptionFile::RecordFileName("Hall", kStart, kStart + 1);
    const std::string fifoVideo = folder0 + "/" + gavinor_test::ChannelFileName("Hall", kStart, 0, 300, "hxv");
    ASSERT_EQ(mkfifo(fifoDat.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoVideo.c_str(), 0600), 0);

    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(dir.path());
    // Both channel files are still regular at this point, so the manager takes in two channels
    // before one is swapped.
    ASSERT_TRUE(manager.SetPosition("Hall", kStart + 1));
    ASSERT_EQ(manager.GetChannelCount(), 2);
    // Channel 1's file turns into a FIFO between two chunks: its block stays zero.
    std::filesystem::remove(path1);
    ASSERT_EQ(mkfifo(path1.c_str(), 0600), 0);
    // Holds one chunk per channel, one after the other, so channel 1's block begins at
    // GetChunkSize().
    std::vector<uint8_t> buffer(2 * manager.GetChunkSize());
    // The result is the size of one channel's chunk, not of the whole buffer, and the unreadable
    // channel does not make the call fail.
    EXPECT_EQ(manager.CopyNextChunk(buffer.data(), static_cast<int>(buffer.size())), manager.GetChunkSize());
    EXPECT_EQ(buffer[manager.GetChunkSize()], 0);
    EXPECT_EQ(manager.SerializeEncryptedFileInfos(kStart, "Hall"), "");
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path1, kStart, kStart + 1, 4000, 1));
    const time_t t = kStart + 1;
    struct tm local {};
    localtime_r(&t, &local);
    std::string found;
    long start = 0;
    EXPECT_FALSE(cGavinorManager::FindVideoFile(dir.path(), local, "", &found, &start));
    EXPECT_FALSE(manager.SelectVideoFile(fifoVideo));
    // Enciphering stops before the FIFO and refuses over the FIFO record file.
    int failed = 9;
    // failed starts at 9, so the 0 expected below can only have been written by this call.
    EXPECT_FALSE(manager.EncryptRecordData(kStart, kStart + 1, "pw", "Hall", &failed));
    EXPECT_EQ(failed, 0);
    // The refusal must come before any byte is changed: channel 0's file is readable and would
    // otherwise be left enciphered without a record.
    EXPECT_EQ(testsupport::ReadWholeFile(path0), std::string(40000, 'a'));
}

}  // namespace
