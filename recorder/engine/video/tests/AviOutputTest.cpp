/*
 * Writes small AVI files through the AviWriteHandle functions and checks them in two ways: by what
 * ffprobe reports, and by walking the RIFF, idx1 and OpenDML index bytes directly. A typical run
 * opens a file, adds a video stream, writes frames and audio blocks, closes, and then reads the
 * result back from disk. Testing hooks on h->file shrink the RIFF limit and the write buffer, so
 * that files of several parts and failing writes come up within kilobytes. The failure tests lower
 * the process-wide RLIMIT_FSIZE and have to restore it before other files are written.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <map>
#include <vector>

#include "recorder/engine/video/AviOutput.h"
#include "recorder/engine/video/tests/FfprobeRunner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// 16-bit mono PCM at 16000 Hz with 12 zero extra bytes: the 30-byte format.
std::vector<uint8_t> PcmFormat() {
    // The fields take 18 bytes and the last of them announces 12 more, 18 + 12 = 30, with values
    // stored low byte first. The numbers depend on each other: 2 bytes per sample at 16000 samples
    // per second make 32000 bytes per second, so changing one means changing the others.
    std::vector<uint8_t> f(30, 0);
    auto put16 = [&](size_t at, uint16_t v) { f[at] = v & 0xFF; f[at + 1] = v >> 8; };
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF; };
    put16(0, 1);       // PCM
    put16(2, 1);       // mono
    put32(4, 16000);   // samples per second
    put32(8, 32000);   // average bytes per second
    put16(12, 2);      // block align
    put16(14, 16);     // bits per sample
    put16(16, 12);     // extra bytes that follow
    return f;
}

// Makes a real JPEG in memory. A pixel's four bytes share one value, its index plus shade modulo
// 256, so the picture is a repeating grey ramp and another shade gives another picture. The
// multi-part tests ask for quality 95 to get more bytes out of the same frame size.
std::vector<uint8_t> JpegFrame(int w, int h, int shade, int quality = 80) {
    std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>((i / 4 + shade) & 0xFF);
    tjhandle tj = tjInitCompress();
    // Given a null pointer, tjCompress2 allocates the output itself, so the buffer has to go back
    // through tjFree once its bytes are copied.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, bgrx.data(), w, 0, h, TJPF_BGRX, &jpeg, &size, TJSAMP_444, quality, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// Bytes of every packet ffprobe read, per stream index.
std::map<int, uint64_t> PacketBytes(const std::map<std::string, std::string>& probe) {
    // Walks packet numbers from 0 until one lacks a stream_index or size, so the map stays empty
    // unless ffprobe ran with -show_packets. The values convert directly because RunFfprobe has
    // already taken off their quotes.
    std::map<int, uint64_t> bytes;
    for (int n = 0;; ++n) {
        const std::string k = "packets.packet." + std::to_string(n) + ".";
        auto s = probe.find(k + "stream_index");
        auto z = probe.find(k + "size");
        if (s == probe.end() || z == probe.end()) break;
        bytes[std::stoi(s->second)] += std::stoull(z->second);
    }
    return bytes;
}

class AviOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    }
    testsupport::TempDir dir;
};

TEST_F(AviOutputTest, TwoAudioStreamsAndVideoPassFfprobe) {
    const auto fmt = PcmFormat();
    const std::string path = dir.file("session.avi");
    AviWriteHandle* h = OpenAviFileForWriting(path, 20, fmt.data(), fmt.size(), 2);
    ASSERT_NE(h, nullptr);
    // Added before the first audio write, so the video is stream 0; the channels get their streams
    // at their first writes and become 1 and 2.
    ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 64, 48), AVIERR_OK);
    std::vector<uint8_t> pcm(3200, 0);  // 0.1 s
    for (int i = 0; i < 20; ++i) {
        const auto jpeg = JpegFrame(64, 48, i);
        ASSERT_EQ(WriteAviVideoFrame(h, jpeg.data(), static_cast<uint32_t>(jpeg.size()), true), AVIERR_OK);
        ASSERT_EQ(WriteAviAudioChannel(h, pcm.data(), 1600, 3200, 0), AVIERR_OK);
        ASSERT_EQ(WriteAviAudioChannel(h, pcm.data(), 1600, 3200, 1), AVIERR_OK);
    }
    // Both channels wrote 1600 samples in each of 20 rounds, yet the position is 32000 and not
    // 64000: it counts the time the channels share, not their samples added up.
    EXPECT_EQ(h->audioPosition, 20u * 1600u);
    ASSERT_EQ(CloseAviFile(h), AVIERR_OK);

    std::string why;
    auto p = RunFfprobe(path, {"-count_packets", "-show_packets"}, &why);
    ASSERT_FALSE(p.empty()) << why;
    auto bytes = PacketBytes(p);
    EXPECT_EQ(p["format.nb_streams"], "3");
    EXPECT_EQ(p["format.format_name"], "avi");
    EXPECT_EQ(p["streams.stream.0.codec_type"], "video");
    EXPECT_EQ(p["streams.stream.0.codec_name"], "mjpeg");
    EXPECT_EQ(p["streams.stream.0.width"], "64");
    EXPECT_EQ(p["streams.stream.0.height"], "48");
    EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "20/1");
    EXPECT_EQ(p["streams.stream.0.nb_read_packets"], "20");
    for (int s = 1; s <= 2; ++s) {
        const std::string k = "streams.stream." + std::to_string(s) + ".";
        EXPECT_EQ(p[k + "codec_type"], "audio");
        EXPECT_EQ(p[k + "codec_name"], "pcm_s16le");
        EXPECT_EQ(p[k + "sample_rate"], "16000");
        EXPECT_EQ(p[k + "channels"], "1");
        EXPECT_EQ(p[k + "tags.title"], "Tamberlo Mic: " + std::to_string(s - 1));
        EXPECT_EQ(p[k + "time_base"], "1/16000");
        EXPECT_EQ(p[k + "nb_frames"], "32000");  // samples
        EXPECT_EQ(bytes[s], 20u * 3200u);
    }
}

TEST_F(AviOutputTest, PastTheRiffLimitTheFileContinuesInOpenDmlParts) {
    const auto fmt = PcmFormat();
    const std::string path = dir.file("long.avi");
    AviWriteHandle* h = OpenAviFileForWriting(path, 20, fmt.data(), fmt.size(), 1);
    ASSERT_NE(h, nullptr);
    h->file.SetRiffLimitForTesting(256 * 1024);
    ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 160, 120), AVIERR_OK);
    std::vector<uint8_t> pcm(3200, 0);
    const int frames = 200;
    size_t bytes = 0;
    for (int i = 0; i < frames; ++i) {
        const auto jpeg = JpegFrame(160, 120, i * 3, 95);
        bytes += jpeg.size();
        ASSERT_EQ(WriteAviVideoFrame(h, jpeg.data(), static_cast<uint32_t>(jpeg.size()), true), AVIERR_OK);
        ASSERT_EQ(WriteAviAudioChannel(h, pcm.data(), 1600, 3200, 0), AVIERR_OK);
    }
    // The audio gives 200 * 3200 = 640000 bytes, so the JPEGs must add more than 408576, about
    // 2043 each, to pass 1048576. If an encoder made smaller frames, the test would stop here
    // instead of passing on too few parts.
    ASSERT_GT(bytes + frames * 3200, 4u * 256 * 1024) << "the data must span several parts";
    ASSERT_EQ(CloseAviFile(h), AVIERR_OK);
    const std::string content = testsupport::ReadWholeFile(path);
    EXPECT_NE(content.find("AVIX"), std::string::npos);

    std::string why;
    auto p = RunFfprobe(path, {"-count_packets", "-show_packets"}, &why);
    ASSERT_FALSE(p.empty()) << why;
    auto read = PacketBytes(p);
    EXPECT_EQ(p["streams.stream.0.nb_read_packets"], std::to_string(frames));
    EXPECT_EQ(read[0], bytes);
    EXPECT_EQ(read[1], static_cast<uint64_t>(frames) * 3200u);
    // Unlike nb_read_packets, which ffprobe counts while reading, this number comes from the
    // file's headers and must cover the frames of all parts, not just the first.
    EXPECT_EQ(p["streams.stream.0.nb_frames"], std::to_string(frames));
}

TEST(AviOutputCodesTest, StreamRulesAndErrorFlag) {
    testsupport::TempDir dir;
    const auto fmt = PcmFormat();
    EXPECT_EQ(AddAviVideoStream(nullptr, kFourCC_MJPG, 4, 4), AVIERR_BADHANDLE);
    EXPECT_EQ(CloseAviFile(nullptr), AVIERR_BADHANDLE);
    EXPECT_EQ(OpenAviFileForWriting(dir.file("no/such/folder.avi"), 20, nullptr, 0, 1), nullptr);

    AviWriteHandle* h = OpenAviFileForWriting(dir.file("a.avi"), 20, fmt.data(), fmt.size(), 4);
    ASSERT_NE(h, nullptr);
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(WriteAviVideoFrame(h, b, 4, true), AVIERR_ERROR);  // no video stream yet
    // Channel 8 of a file opened for four, and a block of 0 bytes, are bad parameters. Like the
    // refused video frame above, they leave the handle usable, as the next write shows.
    EXPECT_EQ(WriteAviAudioChannel(h, b, 2, 4, 8), AVIERR_BADPARAM);
    EXPECT_EQ(WriteAviAudioChannel(h, b, 2, 0, 0), AVIERR_BADPARAM);
    // The first write of channel 3 creates only that stream.
    ASSERT_EQ(WriteAviAudioChannel(h, b, 2, 4, 3), AVIERR_OK);
    EXPECT_EQ(h->file.GetStreamCount(), 1);
    // audioStreams maps a channel to its stream index, -1 until its first write. Indexes follow
    // the order of creation, so channel 3 is stream 0 here.
    EXPECT_EQ(h->audioStreams[3], 0);
    EXPECT_EQ(h->audioStreams[0], -1);
    EXPECT_EQ(h->audioPosition, 2u);  // channel 3 is the last of 4
    // With four channels a whole round advances the position once.
    std::vector<uint8_t> block(1152, 0);
    for (int c = 0; c < 4; ++c) ASSERT_EQ(WriteAviAudioChannel(h, block.data(), 576, 1152, c), AVIERR_OK);
    EXPECT_EQ(h->audioPosition, 2u + 576u);
    ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 8, 8), AVIERR_OK);
    const int first = h->videoStream;
    // A second video stream is refused even with another size, and the first one's index stays for
    // later frames. The close below succeeds, so the refusals in this test do not count as write
    // failures.
    EXPECT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 16, 16), AVIERR_ERROR);
    EXPECT_EQ(h->videoStream, first);
    EXPECT_EQ(CloseAviFile(h), AVIERR_OK);
}

TEST(AviOutputCodesTest, AfterAFailedWriteEveryCallIsRefused) {
    testsupport::TempDir dir;
    const auto fmt = PcmFormat();
    AviWriteHandle* h = OpenAviFileForWriting(dir.file("b.avi"), 20, fmt.data(), fmt.size(), 1);
    ASSERT_NE(h, nullptr);
    h->file.SetWriteBufferForTesting(0);  // every chunk written at once, so the failure shows at its call
    ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 8, 8), AVIERR_OK);
    std::vector<uint8_t> frame(100, 1);
    ASSERT_EQ(WriteAviVideoFrame(h, frame.data(), 100, true), AVIERR_OK);
    // A file size limit just past the current end makes the next write fail.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    // The second chunk needs 108 bytes, 8 of header and 100 of data, but 50 remain below the
    // limit, so its write can start and not finish. The hard limit is left alone, which lets an
    // unprivileged process raise the soft one again.
    lim.rlim_cur = 65536 + 12 + 12 + 108 + 50;
    // Passing the limit raises SIGXFSZ, whose default action ends the process; when it is ignored,
    // the write fails and the error comes back as a return code.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    EXPECT_NE(WriteAviVideoFrame(h, frame.data(), 100, true), AVIERR_OK);
    // Restored before the close, which still has to write the index checked below.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(h->error);
    // The error stays on the handle: with the limit lifted these writes would have room, yet they
    // are refused, even for the audio channel that had no part in the failure.
    EXPECT_EQ(WriteAviAudioChannel(h, frame.data(), 50, 100, 0), AVIERR_ERROR);
    EXPECT_EQ(WriteAviVideoFrame(h, frame.data(), 100, true), AVIERR_ERROR);
    EXPECT_NE(CloseAviFile(h), AVIERR_OK);
    // Still an AVI file of the frame that was written whole: its sizes and
    // its index cover that chunk and nothing of the failed one.
    const std::string content = testsupport::ReadWholeFile(dir.file("b.avi"));
    ASSERT_GT(content.size(), 12u);
    EXPECT_EQ(content.compare(0, 4, "RIFF"), 0);
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, content.data() + 4, 4);
    // The RIFF size leaves out its own 8 bytes of id and size. Remains of the failed chunk at the
    // end of the file would break this equality.
    EXPECT_EQ(riffSize, content.size() - 8);
    const size_t idx1 = content.find("idx1");
    ASSERT_NE(idx1, std::string::npos);
    uint32_t idx1Size = 0;
    std::memcpy(&idx1Size, content.data() + idx1 + 4, 4);
    EXPECT_EQ(idx1Size, 16u);  // one entry
}

// Gathering chunks before writing them changes no byte of the file.
TEST(AviOutputStructureTest, GatheredWritesGiveTheSameFile) {
    testsupport::TempDir dir;
    const auto fmt = PcmFormat();
    std::string files[2];
    for (int gathered = 0; gathered < 2; ++gathered) {
        const std::string path = dir.file(gathered ? "gathered.avi" : "direct.avi");
        AviWriteHandle* h = OpenAviFileForWriting(path, 20, fmt.data(), fmt.size(), 2);
        ASSERT_NE(h, nullptr);
        // The first round writes chunks at once, the second keeps the default buffer. The RIFF
        // limit must be the same for both, since another limit would split the parts elsewhere.
        if (!gathered) h->file.SetWriteBufferForTesting(0);
        h->file.SetRiffLimitForTesting(256 * 1024);  // several OpenDML parts
        ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 160, 120), AVIERR_OK);
        std::vector<uint8_t> pcm(3201, 7);  // odd: padded chunks
        for (int i = 0; i < 150; ++i) {
            const auto jpeg = JpegFrame(160, 120, i * 3, 95);
            ASSERT_EQ(WriteAviVideoFrame(h, jpeg.data(), static_cast<uint32_t>(jpeg.size()), true), AVIERR_OK);
            for (int c = 0; c < 2; ++c) ASSERT_EQ(WriteAviAudioChannel(h, pcm.data(), 1600, 3201, c), AVIERR_OK);
        }
        ASSERT_EQ(CloseAviFile(h), AVIERR_OK);
        files[gathered] = testsupport::ReadWholeFile(path);
    }
    ASSERT_GT(files[0].size(), 4u * 256 * 1024);
    EXPECT_NE(files[0].find("AVIX"), std::string::npos);
    // Compared as a bool, so a mismatch does not print two files of over a megabyte.
    EXPECT_TRUE(files[0] == files[1]);
}

TEST(AviOutputCodesTest, BitmapFramesMakeAnUncompressedStream) {
    if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe not installed";
    testsupport::TempDir dir;
    const std::string path = dir.file("bmp.avi");
    AviWriteHandle* h = OpenAviFileForWriting(path, 5, nullptr, 0, 0);
    ASSERT_NE(h, nullptr);
    AviBitmap bmp;
    bmp.header.biSize = 40;
    bmp.header.biWidth = 16;
    bmp.header.biHeight = 8;
    bmp.header.biPlanes = 1;
    bmp.header.biBitCount = 24;
    // A row is 16 * 3 = 48 bytes, already a multiple of 4, so this bitmap needs no row padding;
    // another width might.
    std::vector<uint8_t> bits(16 * 8 * 3, 0x80);
    bmp.bits = bits.data();
    EXPECT_EQ(AddAviBitmapFrame(h, nullptr), AVIERR_BADPARAM);
    // No AddAviVideoStream call comes first: the first bitmap brings about the stream, and the
    // null bitmap refused above does not prevent that.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(AddAviBitmapFrame(h, &bmp), AVIERR_OK);
    EXPECT_EQ(h->videoFrameCount, 5u);
    ASSERT_EQ(CloseAviFile(h), AVIERR_OK);
    std::string why;
    auto p = RunFfprobe(path, {"-count_packets"}, &why);
    ASSERT_FALSE(p.empty()) << why;
    EXPECT_EQ(p["streams.stream.0.codec_name"], "rawvideo");
    EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "5/1");
    EXPECT_EQ(p["streams.stream.0.nb_read_packets"], "5");
    EXPECT_EQ(p["streams.stream.0.width"], "16");
}

}  // namespace

namespace {

// Puts four bytes together, lowest first: 18 04 00 00 gives 0x418 = 1048. The casts to uint8_t
// matter because char may be signed, and a byte like 0xFF would then fill the higher bits. Nothing
// checks the range, so callers must keep at + 4 within b.
uint32_t Le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; }

// What is wrong with an AVI file's structure, or "": its RIFF parts chain
// to the end of the file, every chunk lies inside its movi list, and every
// idx1 entry and every entry of the part indexes its streams' super indexes
// point to names a chunk of that stream and its size. Counts the chunks the
// part indexes name.
std::string AviStructureFault(const std::string& b, size_t* indexedChunks) {
    *indexedChunks = 0;
    size_t at = 0, firstMovi = 0;
    for (int part = 0; at < b.size(); ++part) {
        if (at + 12 > b.size() || b.compare(at, 4, "RIFF") != 0) return "no RIFF part at " + std::to_string(at);
        const size_t end = at + 8 + Le32(b, at + 4);
        if (end > b.size()) return "RIFF part past the end at " + std::to_string(at);
        for (size_t p = at + 12; p + 8 <= end;) {
            const size_t size = Le32(b, p + 4);
            if (b.compare(p, 4, "LIST") == 0 && b.compare(p + 8, 4, "movi") == 0) {
                // idx1 offsets count from the word movi itself, not from its LIST header, hence p
                // + 8; they are resolved against the movi of the first part.
                if (part == 0) firstMovi = p + 8;
                // An odd size is followed by one pad byte that the size omits: 3201 data bytes
                // take 8 + 3201 + 1 = 3210.
                for (size_t c = p + 12; c < p + 8 + size; c += 8 + Le32(b, c + 4) + (Le32(b, c + 4) & 1))
                    if (c + 8 + Le32(b, c + 4) > p + 8 + size) return "chunk past its movi list at " + std::to_string(c);
            } else if (b.compare(p, 4, "idx1") == 0) {
                // A 16-byte entry has the chunk id at 0, the offset at 8 and the size at 12; id
                // and size must equal those in the header of the chunk it points to.
                for (size_t e = p + 8; e + 16 <= p + 8 + size; e += 16) {
                    const size_t chunk = firstMovi + Le32(b, e + 8);
                    if (chunk + 8 > b.size() || b.compare(chunk, 4, b, e, 4) != 0 || Le32(b, chunk + 4) != Le32(b, e + 12))
                        return "idx1 entry without its chunk at " + std::to_string(e);
                }
            }
            p += 8 + size + (size & 1);
        }
        at = end;
    }
    // The search stops at 65536, so the same four letters turning up by chance in later frame data
    // are not taken for a super index.
    for (size_t indx = b.find("indx"); indx != std::string::npos && indx < 65536; indx = b.find("indx", indx + 4)) {
        const std::string id = b.substr(indx + 8 + 8, 4);
        for (uint32_t e = 0; e < Le32(b, indx + 8 + 4); ++e) {
            // After the 8-byte chunk header and 24 bytes of index fields come entries of 16 bytes,
            // each beginning with the 64-bit file position of a part index.
            const uint64_t ixAt = Le64(b, indx + 8 + 24 + 16 * e);
            if (ixAt + 32 > b.size() || b.compare(ixAt, 2, "ix") != 0) return "super index entry without its part index";
            const uint64_t base = Le64(b, ixAt + 8 + 12);
            for (uint32_t k = 0; k < Le32(b, ixAt + 8 + 4); ++k) {
                // The 32-bit offset leads from the part's 64-bit base to the chunk's data, not its
                // header, so the id lies 8 bytes before it and the size 4. The top bit of the
                // stored size is a flag and is masked off before comparing.
                const uint64_t data = base + Le32(b, ixAt + 32 + 8 * k);
                if (data > b.size() || data < 8 || b.compare(data - 8, 4, id) != 0 ||
                    Le32(b, data - 4) != (Le32(b, ixAt + 32 + 8 * k + 4) & 0x7FFFFFFFu))
                    return "part index entry without its chunk in " + id;
                ++*indexedChunks;
            }
        }
    }
    return "";
}

// A write that fails anywhere (the file size limit stepped through a file
// of several parts, chunks gathered or written one by one, some of them
// written straight from the caller's memory) leaves an AVI file whose
// indexes name only whole chunks that are there.
TEST(AviOutputStructureTest, AWriteFailingAnywhereLeavesAWellFormedFileOfItsWholeChunks) {
    testsupport::TempDir dir;
    const auto fmt = PcmFormat();
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(JpegFrame(160, 120, i * 40, 95));
    std::vector<uint8_t> large(AviRiffWriter::kDirectChunkBytes + 3, 0x3c);  // written from the caller's memory
    std::vector<uint8_t> pcm(401, 7);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    int cases = 0;
    // Runs with the default buffer, with none, and with a small one that fills many times per
    // file. The step of 15013 makes the limit fall at varying places within chunks. Starting from
    // 66000 there are 43 limits, so 129 cases in all.
    for (const size_t buffer : {AviRiffWriter::kWriteBufferBytes, size_t{0}, size_t{6000}}) {
        for (uint64_t limit = 66000; limit < 700000; limit += 15013, ++cases) {
            const std::string path = dir.file("limit.avi");
            AviWriteHandle* h = OpenAviFileForWriting(path, 20, fmt.data(), fmt.size(), 2);
            ASSERT_NE(h, nullptr);
            h->file.SetWriteBufferForTesting(buffer);
            h->file.SetRiffLimitForTesting(120 * 1024);
            ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 160, 120), AVIERR_OK);
            struct rlimit lim = old;
            lim.rlim_cur = limit;
            // Lowered after the open and the new stream, so those succeed; from here on a write
            // can fail, those of the close included.
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
            size_t accepted = 0;
            for (int i = 0; i < 60; ++i) {
                const auto& frame = i % 7 == 3 ? large : frames[static_cast<size_t>(i) % frames.size()];
                // Counts calls that returned OK. A gathered chunk can be accepted and still be
                // lost when the buffer is written later, so the indexes may name fewer chunks than
                // this but not more.
                accepted += WriteAviVideoFrame(h, frame.data(), static_cast<uint32_t>(frame.size()), true) == AVIERR_OK;
                for (int c = 0; c < 2; ++c)
                    accepted += WriteAviAudioChannel(h, pcm.data(), 401, 401, c) == AVIERR_OK;
            }
            const int32_t closed = CloseAviFile(h);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
            const std::string content = testsupport::ReadWholeFile(path);
            size_t indexed = 0;
            EXPECT_EQ(AviStructureFault(content, &indexed), "") << "limit " << limit << ", buffer " << buffer;
            EXPECT_LE(indexed, accepted) << "limit " << limit << ", buffer " << buffer;
            // A successful close promises that nothing was lost: 60 rounds of one frame and two
            // audio blocks make 180 chunks.
            if (closed == AVIERR_OK) {
                EXPECT_EQ(indexed, 180u) << "limit " << limit;
            }
        }
    }
    EXPECT_GT(cases, 100);
}

// Follows every stream's super index to its part indexes and every part
// index entry to its chunk: the path a player takes through a file past 1 GiB.
TEST(AviOutputStructureTest, SuperIndexesReachEveryChunk) {
    testsupport::TempDir dir;
    const auto fmt = PcmFormat();
    const std::string path = dir.file("parts.avi");
    AviWriteHandle* h = OpenAviFileForWriting(path, 20, fmt.data(), fmt.size(), 1);
    ASSERT_NE(h, nullptr);
    h->file.SetRiffLimitForTesting(100 * 1024);
    ASSERT_EQ(AddAviVideoStream(h, kFourCC_MJPG, 64, 48), AVIERR_OK);
    std::vector<uint8_t> pcm(3201, 7);  // odd: chunks are padded
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 60; ++i) {
        frames.push_back(JpegFrame(64, 48, i));
        ASSERT_EQ(WriteAviVideoFrame(h, frames.back().data(), static_cast<uint32_t>(frames.back().size()), i % 5 == 0),
                  AVIERR_OK);
        ASSERT_EQ(WriteAviAudioChannel(h, pcm.data(), 1600, 3201, 0), AVIERR_OK);
    }
    ASSERT_EQ(CloseAviFile(h), AVIERR_OK);
    const std::string b = testsupport::ReadWholeFile(path);
    ASSERT_EQ(b.substr(0, 4), "RIFF");
    ASSERT_EQ(b.substr(8, 4), "AVI ");

    // The RIFF parts chain to the end of the file.
    size_t at = 0;
    int parts = 0;
    while (at < b.size()) {
        ASSERT_EQ(b.substr(at, 4), "RIFF") << at;
        EXPECT_EQ(b.substr(at + 8, 4), parts == 0 ? "AVI " : "AVIX");
        EXPECT_LE(Le32(b, at + 4), 100u * 1024);
        at += 8 + Le32(b, at + 4);
        ++parts;
    }
    EXPECT_EQ(at, b.size());
    // The audio alone takes 60 * 3210 = 192600 bytes, almost two parts of 102400; frames and
    // indexes push the file into a third.
    EXPECT_GE(parts, 3);

    for (int stream = 0; stream < 2; ++stream) {
        const std::string id = stream == 0 ? "00dc" : "01wb";
        size_t indx = b.find("indx");
        if (stream == 1) indx = b.find("indx", indx + 4);
        ASSERT_NE(indx, std::string::npos);
        const uint32_t used = Le32(b, indx + 8 + 4);
        EXPECT_EQ(b.substr(indx + 8 + 8, 4), id);
        size_t chunks = 0;
        for (uint32_t e = 0; e < used; ++e) {
            const size_t entry = indx + 8 + 24 + 16 * e;
            const uint64_t ixAt = Le64(b, entry);
            // An ASSERT, because the reads below do no range check of their own.
            ASSERT_LT(ixAt + 32, b.size());
            EXPECT_EQ(b.substr(ixAt, 4), "ix0" + std::to_string(stream));
            const uint32_t n = Le32(b, ixAt + 8 + 4);
            const uint64_t base = Le64(b, ixAt + 8 + 12);
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t offset = Le32(b, ixAt + 32 + 8 * k);
                const uint32_t sizeWord = Le32(b, ixAt + 32 + 8 * k + 4);
                const uint64_t data = base + offset;
                ASSERT_EQ(b.substr(data - 8, 4), id);
                EXPECT_EQ(Le32(b, data - 4), sizeWord & 0x7FFFFFFFu);
                if (stream == 0) {
                    const auto& frame = frames[chunks];
                    // The frames differ in shade, so an entry leading to the wrong frame fails
                    // here although its id matches.
                    EXPECT_EQ(b.compare(data, frame.size(), std::string(frame.begin(), frame.end())), 0);
                    // A clear top bit marks a key frame, as written for frames 0, 5, 10 and so on.
                    EXPECT_EQ((sizeWord & 0x80000000u) == 0, chunks % 5 == 0) << "key frame flag";
                }
                ++chunks;
            }
        }
        // The count runs on across part indexes, so a chunk dropped where two parts meet shows up
        // here.
        EXPECT_EQ(chunks, 60u) << id;
    }
}

}  // namespace
