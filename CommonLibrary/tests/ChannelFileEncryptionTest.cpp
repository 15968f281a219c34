/*
 * Checks the enciphering of channel audio files, whose names carry the start time, the stream code
 * and the milliseconds between tildes. Single files go through the cipher and back, then a whole
 * session folder is enciphered with a key made for each file from a phrase and its start time. The
 * rest gives it bad names, missing or short files and misplaced folders, which must be refused
 * without leaving an output. The output name is derived from the input name, so the tests look for
 * results by exact path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CommonLibrary/EncryptionFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Test bytes that depend on their position: 7, 138, 13 and so on. As 131 is odd, all 256 values
// occur before the run repeats, so bytes lost or moved within such a run show up.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// The key the session is expected to use for a file that started at these seconds.
uint32_t KeyFor(const std::string& pass, uint32_t seconds) {
    uint32_t key = 0;
    chxEncryptionFile::GenerateKey(key, pass, seconds);
    return key;
}

TEST(ChannelFileEncryption, EncipherAndDecipherRoundTrip) {
    TempDir dir;
    const std::string day = dir.file("Rec/001/20240307");
    ASSERT_TRUE(plat::fs::CreateDirectories(day));
    // The sizes sit around the 8-byte block: nothing, less than one block, two blocks and 4 bytes,
    // an exact multiple (1250 blocks), and two longer ones with 3 and 5 bytes left over.
    for (size_t size : {size_t{0}, size_t{5}, size_t{20}, size_t{10000}, size_t{10003}, size_t{25013}}) {
        SCOPED_TRACE(size);
        const std::string source = day + "/Smith~65e9f0a1~0~1~102~250.qfe";
        const std::string content = Pattern(size);
        ASSERT_TRUE(WriteWholeFile(source, content));
        const uint32_t key = 0xA1B2C3D4;
        ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(source, key));
        EXPECT_EQ(ReadWholeFile(source), content);  // the source stays

        // Enciphering adds _1 to the stream code and changes the ending to eaf; deciphering takes
        // the _1 off again and writes a daf.
        const std::string eaf = day + "/Smith~65e9f0a1~0~1~102_1~250.eaf";
        const std::string enciphered = ReadWholeFile(eaf);
        ASSERT_EQ(enciphered.size(), size + 4);
        // Only whole blocks are enciphered. For 20 bytes this is 16, so bytes 16 to 19 stay as
        // they were and the 4 bytes of the key follow them.
        const size_t whole = size / 8 * 8;
        EXPECT_EQ(enciphered.substr(whole, size - whole), content.substr(whole));
        // The key is stored with its lowest byte first: 0xA1B2C3D4 becomes D4 C3 B2 A1.
        EXPECT_EQ(enciphered.substr(size), std::string("\xD4\xC3\xB2\xA1", 4));
        // Below 8 bytes there is no whole block, so nothing in the output differs from the source.
        if (whole > 0) {
            EXPECT_NE(enciphered.substr(0, 8), content.substr(0, 8));
        }

        ASSERT_TRUE(chxEncryptionFile::DecryptInclusive(eaf, key));
        EXPECT_EQ(ReadWholeFile(day + "/Smith~65e9f0a1~0~1~102~250.daf"), content);
        // This holds for size 0 as well, where the enciphered file is nothing but the 4 key bytes.
        EXPECT_FALSE(chxEncryptionFile::DecryptInclusive(eaf, key + 1));  // wrong key: refused
    }
}

TEST(ChannelFileEncryption, OutputIsTruncatedAndFailuresReported) {
    TempDir dir;
    const std::string source = dir.file("Smith~65e9f0a1~0~1~102~250.qfe");
    const std::string eaf = dir.file("Smith~65e9f0a1~0~1~102_1~250.eaf");
    ASSERT_TRUE(WriteWholeFile(eaf, std::string(5000, 'S')));  // a stale, longer output
    ASSERT_TRUE(WriteWholeFile(source, Pattern(20)));
    ASSERT_TRUE(chxEncryptionFile::EncryptInclusive(source, 7));
    // 20 bytes and the 4-byte key; any of the 5000 stale bytes left behind would make the file
    // longer.
    EXPECT_EQ(ReadWholeFile(eaf).size(), 24u);

    // This source was never written, so the failure must come without an empty output file being
    // created.
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(dir.file("Smith~65e9f0a1~0~1~102~251.qfe"), 7));
    EXPECT_FALSE(plat::fs::Exists(dir.file("Smith~65e9f0a1~0~1~102_1~251.eaf")));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(dir.file(".qfe"), 7));
    // Three bytes are too few to hold even the 4-byte key at the end.
    ASSERT_TRUE(WriteWholeFile(dir.file("Short~65e9f0a1~0~1~102~250.eaf"), "abc"));
    EXPECT_FALSE(chxEncryptionFile::DecryptInclusive(dir.file("Short~65e9f0a1~0~1~102~250.eaf"), 7));
    // An enciphered file given again would name itself as output: refused, not truncated.
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(eaf, 7));
    EXPECT_EQ(ReadWholeFile(eaf).size(), 24u);

    // A source that is not a file gives no output.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("Dir~65e9f0a1~0~1~102~250.qfe")));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(dir.file("Dir~65e9f0a1~0~1~102~250.qfe"), 7));
    EXPECT_FALSE(plat::fs::Exists(dir.file("Dir~65e9f0a1~0~1~102_1~250.eaf")));
}

TEST(ChannelFileEncryption, SessionEnciphersQueuedFilesWithTheirOwnKeys) {
    TempDir dir;
    const std::string root = dir.file("Rec");
    const std::string day = root + "/002/20240307";
    // The channel number is a folder of three digits, 002 for channel 2, and the day a folder
    // below it. The extra level checks that the search goes down into subfolders.
    ASSERT_TRUE(plat::fs::CreateDirectories(day + "/sub"));
    ASSERT_TRUE(WriteWholeFile(day + "/J~65e9f0a1~0~2~102~250.qfe", Pattern(40)));
    ASSERT_TRUE(WriteWholeFile(day + "/sub/J~65e9f100~0~2~102~9.qfe", Pattern(41)));
    ASSERT_TRUE(WriteWholeFile(day + "/J~65e9f200~0~2~102~1.mp3", Pattern(42)));
    ASSERT_TRUE(plat::fs::CreateDirectories(root + "/002/20240308"));
    ASSERT_TRUE(WriteWholeFile(root + "/002/20240308/J~65e9f300~0~2~102~1.qfe", Pattern(43)));

    // The date and channel pick the folder 002/20240307, and within it only files ending in qfe
    // are taken.
    EXPECT_TRUE(chxEncryptionFile::EncryptQueuedAudioFilesInSession(root, "unused", "phrase", 2024, 3, 7, 2));
    const std::string first = ReadWholeFile(day + "/J~65e9f0a1~0~2~102_1~250.eaf");
    const std::string second = ReadWholeFile(day + "/sub/J~65e9f100~0~2~102_1~9.eaf");
    ASSERT_EQ(first.size(), 44u);
    ASSERT_EQ(second.size(), 45u);
    // The start time is the second part of the file name, in hexadecimal. The two files differ in
    // it, so one phrase gives them different keys.
    const uint32_t key1 = KeyFor("phrase", 0x65e9f0a1);
    const uint32_t key2 = KeyFor("phrase", 0x65e9f100);
    EXPECT_NE(key1, key2);
    // Everything past the 40 content bytes is the key. It is compared in memory order, which
    // matches the stored order on a little-endian machine.
    EXPECT_EQ(first.substr(40), std::string(reinterpret_cast<const char*>(&key1), 4));
    EXPECT_EQ(second.substr(41), std::string(reinterpret_cast<const char*>(&key2), 4));
    EXPECT_FALSE(plat::fs::Exists(day + "/J~65e9f200~0~2~102_1~1.eaf"));       // not queued
    EXPECT_FALSE(plat::fs::Exists(root + "/002/20240308/J~65e9f300~0~2~102_1~1.eaf"));  // other day

    // The file deciphers back under the same phrase and is renamed to mp3, alone.
    ASSERT_TRUE(WriteWholeFile(day + "/Other~65e9f0a1~0~2~102~250.daf", "unrelated"));
    EXPECT_TRUE(chxEncryptionFile::DecryptEncryptedAudioFile(day + "/J~65e9f0a1~0~2~102_1~250.eaf", "phrase"));
    EXPECT_EQ(ReadWholeFile(day + "/J~65e9f0a1~0~2~102~250.mp3"), Pattern(40));
    EXPECT_FALSE(plat::fs::Exists(day + "/J~65e9f0a1~0~2~102~250.daf"));
    EXPECT_TRUE(plat::fs::Exists(day + "/Other~65e9f0a1~0~2~102~250.daf"));
    EXPECT_FALSE(chxEncryptionFile::DecryptEncryptedAudioFile(day + "/sub/J~65e9f100~0~2~102_1~9.eaf", "wrong"));

    // A queued file that cannot be enciphered (its name carries no start
    // time) makes the session report false; the others are still done.
    ASSERT_TRUE(WriteWholeFile(day + "/sub/x.qfe", "junk"));
    // Removes the result of the first run, so that finding the file again proves the second run
    // made it.
    std::filesystem::remove(day + "/J~65e9f0a1~0~2~102_1~250.eaf");
    EXPECT_FALSE(chxEncryptionFile::EncryptQueuedAudioFilesInSession(root, "", "phrase", 2024, 3, 7, 2));
    EXPECT_TRUE(plat::fs::Exists(day + "/J~65e9f0a1~0~2~102_1~250.eaf"));
}

// Names that are not the writers' channel file names: both ciphers refuse
// them and write nothing, neither beside the file nor in channel 000.
TEST(ChannelFileEncryption, NamesThatAreNoChannelFileNamesAreRefusedByBothCiphers) {
    TempDir dir;
    const std::string names[] = {
        "Rec/001/20240307/~65e9f0a1~0~1~102~250.qfe",        // no prefix
        "Rec/001/20240307/Smith~65e9f0a1~0~1~-5~250.qfe",    // a negative stream code
        "Rec/001/20240307/Smith~zz~0~1~102~250.qfe",         // no start time
        "Rec/001/20240307/Smith~65e9f0a1~0~1~102x~250.qfe",  // a stream code that is no number
        "Rec/001/20240307/Smith~65e9f0a1~0~1~102~-5.qfe",    // negative milliseconds
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // The bad names share one folder and are tried one at a time, so each finds only its own
        // file there.
        ASSERT_TRUE(plat::fs::CreateDirectories(plat::path::Parent(path)));
        ASSERT_TRUE(WriteWholeFile(path, Pattern(64)));
        EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path, 7));
        // The second overload takes a range of start times. The range begins at the time most of
        // these names carry, so the refusal is owed to the name and not to the file lying outside
        // it.
        EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(path, 0x65e9f0a1, 0x65e9f0a1 + 1, 8, 7));
        // Counts the folder's entries: one means that only the source is there, under whatever
        // name an output might have been given.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plat::path::Parent(path)),
                                std::filesystem::directory_iterator()),
                  1);
        // A channel folder that was misread as number 0 would have put its output here.
        EXPECT_FALSE(plat::fs::Exists(dir.file("Rec/000")));
        // Clears the folder, or the count would be 2 for the next name.
        std::filesystem::remove(path);
    }
    // The range cipher also reads the folders: a file outside a channel
    // folder is not enciphered.
    const std::string outside = dir.file("Rec/abc/20240307/Smith~65e9f0a1~0~1~102~250.mp3");
    ASSERT_TRUE(plat::fs::CreateDirectories(plat::path::Parent(outside)));
    ASSERT_TRUE(WriteWholeFile(outside, Pattern(64)));
    EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(outside, 0x65e9f0a1, 0x65e9f0a1 + 1, 8, 7));
    // The range cipher's output would end in ear and carry no milliseconds, so this is the name to
    // look for.
    EXPECT_FALSE(plat::fs::Exists(dir.file("Rec/abc/20240307/Smith~65e9f0a1~0~1~102.ear")));
    EXPECT_FALSE(plat::fs::Exists(dir.file("Rec/000")));
}

}  // namespace
