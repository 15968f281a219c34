/*
 * Writes small wave files into a temporary folder and checks the header fields at their byte
 * offsets once the writer is closed. The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for
 * the format chunk and 8 for the start of the data chunk.
 */
#include "recorder/engine/WaveFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/testsupport/temp_dir.h"

namespace {

// Reads a little-endian value from its top byte down. The cast keeps bytes above 0x7F from being
// sign-extended into the higher bits.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

TEST(WaveFileWriter, EmptyFileIsAValidWave) {
    testsupport::TempDir dir;
    WaveFileWriter writer;
    ASSERT_TRUE(writer.Open(MakePcmFormat(16000, 1, 16), dir.file("a.wav")));
    writer.Close();
    const std::string bytes = testsupport::ReadWholeFile(dir.file("a.wav"));
    ASSERT_EQ(bytes.size(), 46u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes: 46 - 8 = 38.
    EXPECT_EQ(Get32(bytes, 4), 38u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Get32(bytes, 16), 18u);
    EXPECT_EQ(Get32(bytes, 24), 16000u);   // nSamplesPerSec
    EXPECT_EQ(Get32(bytes, 28), 32000u);   // nAvgBytesPerSec
    EXPECT_EQ(bytes.substr(38, 4), "data");
    EXPECT_EQ(Get32(bytes, 42), 0u);
}

TEST(WaveFileWriter, DataChunkCountsEveryWrite) {
    testsupport::TempDir dir;
    WaveFileWriter writer;
    ASSERT_TRUE(writer.Open(MakePcmFormat(16000, 1, 16), dir.file("b.wav")));
    std::vector<uint8_t> pcm(1600, 0x11);
    EXPECT_EQ(writer.Write(pcm.data(), 1600), 1600);
    EXPECT_EQ(writer.Write(pcm.data(), 1600), 1600);
    writer.Close();
    // Returns 0 and adds nothing, as the file size below confirms.
    EXPECT_EQ(writer.Write(pcm.data(), 1600), 0);  // closed
    const std::string bytes = testsupport::ReadWholeFile(dir.file("b.wav"));
    ASSERT_EQ(bytes.size(), 46u + 3200u);
    EXPECT_EQ(Get32(bytes, 42), 3200u);
    EXPECT_EQ(Get32(bytes, 4), 38u + 3200u);
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0x11);
}

TEST(WaveFileWriter, MissingFolderFailsAndCreatesNothing) {
    testsupport::TempDir dir;
    WaveFileWriter writer;
    // Open doesn't create missing folders.
    EXPECT_FALSE(writer.Open(MakePcmFormat(16000, 1, 16), dir.file("no/such/c.wav")));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(testsupport::ReadWholeFile(dir.file("no")).empty());
}

}  // namespace
