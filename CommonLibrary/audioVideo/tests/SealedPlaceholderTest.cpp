/*
 * Checks that a sealed recording, which can't be decoded, still tells when it was recorded. The
 * header tests build a trailer in memory with SealedHeader, put a NUL in front and pass the bytes
 * to parseTrailer, which either fills in the fields or refuses and leaves them at their defaults.
 * The placeholder tests open files in a temporary directory through the audio or video class,
 * whose constructor reads the trailer. After that the start and end times answer range questions,
 * while calls for data report the end of the file and hand over nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/SealedCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/SealedMediaHeader.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using mediatest::SealedHeader;
using namespace std::string_literals;

TEST(SealedMediaHeader, ReadsTheTrailingHeaderOrRefusesIt) {
    const std::string good = SealedHeader("J~6626a6ea~5~0~102~250.mp3", 100.0, 160.5);
    const std::string nan = SealedHeader("x.mp3", 100.0, 160.0);
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    };
    // SealedHeader prints 160.5 as 160.500; if that text were absent, replace would throw. A NaN
    // end time needs a check of its own, since comparing it with the start is false either way
    // round.
    std::string nanTimes = std::string("abc") + '\0' + good;
    nanTimes.replace(nanTimes.find("160.500"), 7, "nan");
    std::string swapped = std::string("abc") + '\0' + SealedHeader("x.mp3", 160.0, 100.0);
    // The explicit length 5 and the s suffix keep NULs at which a plain C string would end. The
    // window case does end in '>', but its last 10240 bytes are 10239 spaces and that '>', so the
    // separator lies outside them.
    const Case cases[] = {
        {"header after ciphertext with NULs in it", std::string("a\0b\0c", 5) + '\0' + good, true},
        {"header alone after the separator", std::string(1, '\0') + good, true},
        {"header longer than the window", std::string(1, '\0') + good + std::string(10240, ' ') + ">", false},
        {"no separator", good, false},
        {"not ending in '>'", std::string(1, '\0') + good + " ", false},
        {"not XML", "\0<a><b></a>"s, false},
        {"no end time", "\0<x><StartTime epochTime=\"1.0\" /></x>"s, false},
        {"time not a number", nanTimes, false},
        {"end before start", swapped, false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        SealedMediaHeader header;
        EXPECT_EQ(header.parseTrailer(c.bytes), c.ok) << c.what << ": " << header.getErrorText();
        if (!c.ok) {
            EXPECT_EQ(header.getStartTime(), -1.0) << c.what;
            continue;
        }
        EXPECT_DOUBLE_EQ(header.getStartTime(), 100.0);
        EXPECT_DOUBLE_EQ(header.getEndTime(), 160.5);
        EXPECT_EQ(header.getOriginalFileName(), "J~6626a6ea~5~0~102~250.mp3");
    }
}

TEST(SealedMediaHeader, ReadsEveryFieldOfTheHeader) {
    std::string header = SealedHeader("J~6626a6ea~5~0~102~250.mp3", 100.0, 160.5);
    // Cut to 32 bits, 5000000000 would read back as 705032704. The 6 is the length of ">1234<",
    // angle brackets included.
    header.replace(header.find(">1234<"), 6, ">5000000000<");  // past 32 bits
    SealedMediaHeader parsed;
    ASSERT_TRUE(parsed.parseTrailer("cipher" + std::string(1, '\0') + header)) << parsed.getErrorText();
    EXPECT_EQ(parsed.getOriginalFilePath(), "/srv/J/Recordings/000/20240422");
    EXPECT_EQ(parsed.getOriginalFileLength(), 5000000000u);
    EXPECT_EQ(parsed.getOriginalFileHash(), std::string(64, 'A'));
    EXPECT_EQ(parsed.getEncryptedDataHash(), std::string(64, 'A'));
    EXPECT_EQ(parsed.getOriginalHashType(), "SHA256");
    EXPECT_EQ(parsed.getEncryptedHashType(), "SHA256");
    EXPECT_EQ(parsed.getCipher(), "AES");
    EXPECT_EQ(parsed.getCipherMode(), "CFB");
    EXPECT_EQ(parsed.getIv(), std::string(32, '0'));
    EXPECT_EQ(parsed.getKeyLengthBytes(), 32);
    // The NUL separator counts as part of the trailer, hence the + 1; the six bytes of "cipher"
    // before it do not.
    EXPECT_EQ(parsed.getTrailerLength(), header.size() + 1);
}

TEST(SealedMediaHeader, RefusesAHeaderMissingAFieldOrNamingAPath) {
    const std::string good = SealedHeader("x.mp3", 100.0, 160.0);
    // Edits the first match in a copy of the good header and puts the separator in front. A text
    // that isn't found fails the test here, since the case would otherwise run on an unedited
    // header.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = good;
        const size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) changed.replace(at, from.size(), to);
        return std::string(1, '\0') + changed;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The &#x0A; entity turns into a line feed only when the XML is decoded, so the name has to be
    // checked after parsing. Renaming Iv and self-closing Cipher keep the XML well formed, so
    // those refusals come from the field checks, not from a syntax error.
    const Case cases[] = {
        {"another root", with("<KelVorakEncryptedMediaFile ", "<Other ") },
        {"name with a separator", with(">x.mp3<", ">../x.mp3<")},
        {"name with a backslash", with(">x.mp3<", ">..\\x.mp3<")},
        {"name \"..\"", with(">x.mp3<", ">..<")},
        {"name with a control character", with(">x.mp3<", ">x&#x0A;.mp3<")},
        {"no name text", with(">x.mp3<", "><")},
        {"length not a number", with(">1234<", ">12a4<")},
        {"negative length", with(">1234<", ">-1<")},
        {"no mode", with(" Mode=\"CFB\"", "")},
        {"no IV", with(" Iv=", " Xv=")},
        {"key length not a number", with("keyLengthBytes=\"32\"", "keyLengthBytes=\"x\"")},
        {"no hash type", with("<EncryptedDataHash HashType=\"SHA256\">", "<EncryptedDataHash>")},
        {"no cipher", with(">AES</Cipher>", " />")},
    };
    for (const Case& c : cases) {
        SealedMediaHeader header;
        EXPECT_FALSE(header.parseTrailer(c.bytes)) << c.what;
        EXPECT_FALSE(header.getErrorText().empty()) << c.what;
        // In cases such as the missing mode, the times and the name are readable, yet they come
        // back as -1 and empty: a refused header isn't left half filled.
        EXPECT_EQ(header.getStartTime(), -1.0) << c.what;
        EXPECT_EQ(header.getOriginalFileName(), "") << c.what;
    }
}

TEST(SealedPlaceholders, AudioKeepsItsRangeAndDeliversNothing) {
    testsupport::TempDir dir;
    const std::string path = dir.file("J~6626a6ea~5~0~102~250.sealedAudio");
    // A large sealed file: only its last 10240 bytes are read.
    ASSERT_TRUE(mediatest::WriteSealedFile(path, "J~6626a6ea~5~0~102~250.mp3", 100.0, 160.0, 300000));
    KelVorakSealedCompressedAudioFile sealed(path);
    EXPECT_TRUE(sealed.headerWasRead());
    EXPECT_DOUBLE_EQ(sealed.getStartTime(), 100.0);
    EXPECT_DOUBLE_EQ(sealed.getEndTime(), 160.0);
    EXPECT_FLOAT_EQ(sealed.getDuration(), 60.0f);
    EXPECT_FALSE(sealed.isDecodable());
    EXPECT_EQ(sealed.getUtcOffsetFromName(), 5);
    // With false, a partial overlap is enough: 150 to 200 shares only 150 to 160 with the file.
    // With true, the range asked for is exactly the file's own.
    EXPECT_TRUE(sealed.overlapsTimeRange(150.0, 200.0, false));
    EXPECT_TRUE(sealed.overlapsTimeRange(100.0, 160.0, true));

    double actual = 0;
    ASSERT_TRUE(sealed.setPositionByEpochTime(130.0, 0.1f, &actual));
    EXPECT_DOUBLE_EQ(actual, 130.0);
    EXPECT_DOUBLE_EQ(sealed.getCurrentEpochTime(), 130.0);
    EXPECT_FLOAT_EQ(sealed.getCurrentTimeOffset(), 30.0f);
    // 170 lies past the end at 160, so it is refused. Going by offset, -5 is accepted and gives
    // 100 - 5 = 95, before the start, while 61 is past the 60 second duration.
    EXPECT_FALSE(sealed.setPositionByEpochTime(170.0, 0.1f, &actual));
    float offset = 0;
    EXPECT_TRUE(sealed.setPositionByTimeOffsetFromStart(-5.0f, 0.1f, &offset)) << "no lower bound";
    EXPECT_DOUBLE_EQ(sealed.getCurrentEpochTime(), 95.0);
    EXPECT_FALSE(sealed.setPositionByTimeOffsetFromStart(61.0f, 0.1f, &offset));

    EncodedAudioChunk* chunk = reinterpret_cast<EncodedAudioChunk*>(&sealed);  // must be overwritten
    bool eof = false;
    // False together with eof lets a reading loop end as it would at the end of a file, and the
    // null chunk leaves the caller nothing to release.
    EXPECT_FALSE(sealed.getNextEncodedChunk(&chunk, &eof, 0.144f));
    EXPECT_TRUE(eof);
    EXPECT_EQ(chunk, nullptr);
    CompressedAudioFile* first = nullptr;
    CompressedAudioFile* last = nullptr;
    EXPECT_FALSE(sealed.copyAndSplitAtEpochTime(130.0, dir.path(), &first, &last, 1.0f, nullptr, nullptr, 0));
    EXPECT_EQ(sealed.generateCheckpoint(), nullptr);
    EXPECT_TRUE(sealed.closeFile());
}

TEST(SealedPlaceholders, DamagedOrMissingHeaderGivesMinusOne) {
    testsupport::TempDir dir;
    const std::string path = dir.file("x.sealedAudio");
    // No NUL and no '>' occurs in these bytes, so there is no trailer to find.
    ASSERT_TRUE(testsupport::WriteWholeFile(path, std::string(20000, '\x41')));
    KelVorakSealedCompressedAudioFile damaged(path);
    EXPECT_FALSE(damaged.headerWasRead());
    EXPECT_EQ(damaged.getStartTime(), -1.0);
    EXPECT_EQ(damaged.getDuration(), 0.0f);
    double actual = 0;
    // -1 is also what the unread start time holds; asking for it must not count as a position
    // inside the file.
    EXPECT_FALSE(damaged.setPositionByEpochTime(-1.0, 1.0f, &actual));
    EXPECT_EQ(damaged.getUtcOffsetFromName(), 0);

    // The file is never created: construction still succeeds, and the failure shows only in
    // headerWasRead and the times.
    SealedCompressedVideoFile missing(dir.file("none.sealedVideo"));
    EXPECT_FALSE(missing.headerWasRead());
    EXPECT_EQ(missing.getEndTime(), -1.0);
}

TEST(SealedPlaceholders, VideoKeepsItsRangeAndDeliversNothing) {
    testsupport::TempDir dir;
    const std::string path = dir.file("J~6626a6ea~5~0~1~250.sealedVideo");
    ASSERT_TRUE(mediatest::WriteSealedFile(path, "J~6626a6ea~5~0~1~250.hxv", 100.0, 160.0, 100));
    SealedCompressedVideoFile sealed(path);
    EXPECT_DOUBLE_EQ(sealed.getStartTime(), 100.0);
    EXPECT_DOUBLE_EQ(sealed.getEndTime(), 160.0);
    EXPECT_FALSE(sealed.isDecodable());
    EXPECT_TRUE(sealed.isFileValid());
    EXPECT_TRUE(sealed.overlapsTimeRange(159.0, 170.0, false));
    double actual = 0;
    // Unlike the audio class, the video class refuses a position even inside its range; 130 lies
    // between 100 and 160.
    EXPECT_FALSE(sealed.setPositionByEpochTime(130.0, 1.0f, &actual));
    VideoSegmentFrame* frame = nullptr;
    bool eof = false;
    EXPECT_FALSE(sealed.getNextFrame(&frame, &eof, true));
    EXPECT_TRUE(eof);
    EXPECT_EQ(frame, nullptr);
}

}  // namespace
