// Enciphering a time range of the engine's recorded day: the channel files stay
// as they were; the ranges are written enciphered beside them, with records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/EncryptionFile.h"
#include "common/CUniqueFile.h"
#include "legacy/gavinor/GavinorManager.h"
#include "legacy/gavinor/tests/DayFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A copy of the engine's day in a folder of the test's own.
std::string CopyOfEngineDay(const testsupport::TempDir& dir) {
    const std::string root = dir.path() + "/Recordings";
    fs::copy(gavinor_test::RecordedEngineDay().root, root, fs::copy_options::recursive);
    return root;
}

std::vector<std::pair<std::string, std::string>> ChannelFiles(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& path : gavinor_test::FilesEndingIn(root, ".mp3"))
        files.emplace_back(path, testsupport::ReadWholeFile(path));
    return files;
}

TEST(GavinorRangeCipher, RangeIsEncipheredBesideUnchangedChannelFiles) {
    testsupport::TempDir dir;
    const std::string root = CopyOfEngineDay(dir);
    const auto& day = gavinor_test::RecordedEngineDay();
    ASSERT_EQ(day.channel0.size(), 2u);
    const auto before = ChannelFiles(root);
    ASSERT_EQ(before.size(), 4u);

    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(root);
    const long start = day.firstStart + 2, end = day.firstStart + 4;
    int failed = 99;
    ASSERT_TRUE(manager.EncryptRecordData(start, end, "pass phrase", "Court", &failed));
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(ChannelFiles(root), before);

    std::vector<std::unique_ptr<chxEncryptedFileData>> records;
    manager.PopulateEncryptedFileInfosList(start, "Court", records);
    ASSERT_EQ(records.size(), 2u);
    uint32_t key = 0;
    chxEncryptionFile::GenerateKey(key, "pass phrase", static_cast<uint32_t>(day.firstStart));
    for (int k = 0; k < 2; ++k) {
        const chxEncryptedFileData& record = *records[k];
        EXPECT_EQ(record.Channel, k);
        EXPECT_EQ(record.Location, "Court");
        EXPECT_EQ(record.StartTime, start);
        EXPECT_EQ(record.EndTime, end);
        EXPECT_EQ(record.Offset, 2 * 4000);
        EXPECT_EQ(record.Length, 3 * 4000);
        const std::string source = (k == 0 ? day.channel0[0] : day.channel1[0]);
        EXPECT_EQ(record.SourceName, fs::path(source).filename().string());
        // The enciphered file beside the channel file deciphers to its bytes.
        const std::string encipheredPath = root + (k == 0 ? "/000/" : "/001/") +
                                       fs::path(source).parent_path().filename().string() + "/" + record.EncipheredName;
        std::string enciphered = testsupport::ReadWholeFile(encipheredPath);
        ASSERT_EQ(static_cast<long>(enciphered.size()), record.Length) << encipheredPath;
        const std::string clear = gavinor_test::FileBytes(source, record.Offset, record.Length);
        EXPECT_NE(enciphered, clear);
        chxEncryptionFile::DecryptChunk(enciphered.data(), static_cast<int>(enciphered.size()), key);
        EXPECT_EQ(enciphered, clear);
    }
    const std::string text = manager.SerializeEncryptedFileInfos(start, "Court");
    EXPECT_EQ(text, records[0]->Serialize() + "\x84" + records[1]->Serialize());
    EXPECT_EQ(chxEncryptedFileData(records[1]->Serialize()).Serialize(), records[1]->Serialize());

    // Enciphering the same range again replaces its records rather than adding.
    ASSERT_TRUE(manager.EncryptRecordData(start, end, "pass phrase", "Court"));
    records.clear();
    manager.PopulateEncryptedFileInfosList(start, "Court", records);
    EXPECT_EQ(records.size(), 2u);
}

TEST(GavinorRangeCipher, RangeOverBothRecordingsAndFailures) {
    testsupport::TempDir dir;
    const std::string root = CopyOfEngineDay(dir);
    const auto& day = gavinor_test::RecordedEngineDay();
    const auto before = ChannelFiles(root);
    cGavinorManager manager(plat::msg::kNoTarget);
    manager.AddDataSource(root);
    // A range that covers both recordings enciphers both, each under its own key.
    ASSERT_TRUE(manager.EncryptRecordData(day.firstStart, day.secondStart + 100, "pw", "Court"));
    EXPECT_EQ(gavinor_test::FilesEndingIn(root, ".ear").size(), 4u);
    EXPECT_EQ(ChannelFiles(root), before);

    // No file meets the range, or another location: false, no channel named.
    int failed = 5;
    EXPECT_FALSE(manager.EncryptRecordData(day.firstStart - 100, day.firstStart - 50, "pw", "Court", &failed));
    EXPECT_EQ(failed, -1);
    EXPECT_FALSE(manager.EncryptRecordData(day.firstStart, day.firstStart + 1, "pw", "Annex", &failed));
    EXPECT_FALSE(manager.EncryptRecordData(day.firstStart + 5, day.firstStart + 1, "pw", "Court", &failed));

    // Channel 1's enciphered file cannot be written (a folder holds its
    // name): the call says so and names the channel.
    const long start = day.firstStart + 6;
    const std::string folder1 = fs::path(day.channel1[0]).parent_path().filename().string();
    CUniqueFile name(day.channel1[0]);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", start);
    const std::string blocked = root + "/001/" + folder1 + "/Court~" + hex + "~0~1~102.ear";
    fs::create_directories(blocked);
    ASSERT_FALSE(manager.EncryptRecordData(start, start + 1, "pw", "Court", &failed));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ChannelFiles(root), before);
}

TEST(GavinorRangeCipher, RangeFormRefusesWhatItCannotEncipher) {
    testsupport::TempDir dir;
    const long t = 1765195200;
    const std::string path =
        gavinor_test::WriteChannelFile(dir.path(), 0, "Hall", t, 102, "mp3", std::string(40000, 'a'));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path + ".missing", t, t + 1, 4000, 1));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path, t, t + 1, 0, 1));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path, t + 2, t + 1, 4000, 1));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(dir.path() + "/plain.mp3", t, t + 1, 4000, 1));
    // A range past the file's end is no failure and writes nothing.
    EXPECT_TRUE(chxEncryptionFile::EncryptInclusive(path, t + 20, t + 30, 4000, 1));
    EXPECT_TRUE(gavinor_test::FilesEndingIn(dir.path(), ".ear").empty());
    // The end second is whole; the last odd bytes stay as they are.
    ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(path, t + 9, t + 40, 4000, 1));
    const auto enciphered = gavinor_test::FilesEndingIn(dir.path(), ".ear");
    ASSERT_EQ(enciphered.size(), 1u);
    EXPECT_EQ(fs::file_size(enciphered[0]), 4000u);
}

}  // namespace
