/*
 * Runs RunCipherStream over real file descriptors and compares its output, byte count and two
 * hashes with values worked out in one piece. The transform carries state from byte to byte, so
 * the way the stream cuts its input must not show in the result. The second test drives each kind
 * of failure in turn (input too short, output not writable, transform throwing) and looks for a
 * telling part of the error text.
 */
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sealing/CipherStream.h"
#include "sealing/SealingHex.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

std::string Sha256(const std::string& bytes) {
    uint8_t digest[32];
    CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return sealing::EncodeHex(digest, sizeof digest);
}

// A transform whose output depends on every byte before it, as CFB's does, so
// chunks handed over out of order or twice would show.
struct RunningXor {
    uint8_t state = 0x5a;
    void operator()(const uint8_t* in, uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            out[i] = in[i] ^ state;
            // From state 0x5a, an input byte 0x01 gives 0x5b and the state becomes 90 * 31 + 1 =
            // 2791, or 0xe7 in its low byte. A second 0x01 then gives 0xe6.
            state = static_cast<uint8_t>(state * 31 + in[i]);
        }
    }
};

TEST(CipherStream, TurnsAndHashesEveryByteInOrderAcrossChunks) {
    TempDir dir;
    constexpr size_t kChunk = size_t{1} << 20;
    // A whole file, or a range of one: bytes before and after the range
    // must neither be turned nor hashed.
    struct Case {
        // The sizes lie just below, on and just above 1 MiB, and one runs over nine of them. In
        // {3, 5, 2} the file is five 'b', three bytes to turn and two 'a'.
        size_t size, offset, after;
    } cases[] = {{0, 0, 0},         {1, 0, 0},     {kChunk - 1, 0, 0}, {kChunk, 0, 0}, {kChunk + 1, 0, 0},
                 {9 * kChunk + 7, 0, 0}, {3, 5, 2}, {kChunk + 1, 4097, 100}, {2 * kChunk, kChunk - 3, kChunk}};
    for (const Case& c : cases) {
        const size_t size = c.size;
        SCOPED_TRACE(std::to_string(size) + " bytes from " + std::to_string(c.offset));
        const std::string plain = sealingtest::PatternBytes(size, static_cast<uint32_t>(size));
        ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("in"), std::string(c.offset, 'b') + plain + std::string(c.after, 'a')));
        std::string expected(size, '\0');
        // The reference turns the bytes in a single call and has its own state, since a RunningXor
        // once used no longer starts at 0x5a.
        RunningXor reference;
        reference(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(expected.data()), size);

        const int in = open(dir.file("in").c_str(), O_RDONLY);
        const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        // These four bytes must survive in front of the output and count neither in bytesWritten
        // nor in the output's hash.
        ASSERT_EQ(write(out, "head", 4), 4) << "the output is written from its current offset";
        RunningXor transform;
        sealing::CipherStreamResult result;
        std::string error;
        // std::ref hands over the object itself, so its state carries on however often the
        // callable is copied.
        ASSERT_TRUE(sealing::RunCipherStream(in, c.offset, size, std::ref(transform), out, &result, &error)) << error;
        close(in);
        close(out);
        EXPECT_EQ(result.bytesWritten, size);
        EXPECT_EQ(testsupport::ReadWholeFile(dir.file("out")), "head" + expected);
        EXPECT_EQ(result.inputSha256, Sha256(plain));
        EXPECT_EQ(result.outputSha256, Sha256(expected));
    }
}

TEST(CipherStream, AShortInputOrAFailingWriteEndsThePassWithAReason) {
    TempDir dir;
    const std::string plain = sealingtest::PatternBytes(3 << 20, 1);
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("in"), plain));
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    RunningXor transform;
    sealing::CipherStreamResult result;
    std::string error;

    const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The file has 3145728 bytes and one more is asked for.
    EXPECT_FALSE(sealing::RunCipherStream(in, 0, plain.size() + 1, std::ref(transform), out, &result, &error));
    EXPECT_NE(error.find("ended"), std::string::npos) << error;
    error.clear();
    // The length alone would fit, but starting at 1 the range ends one byte past the end. The
    // transform's leftover state does not matter, as no output is compared here.
    EXPECT_FALSE(sealing::RunCipherStream(in, 1, plain.size(), std::ref(transform), out, &result, &error));
    EXPECT_NE(error.find("ended"), std::string::npos) << "a range reaching past the end: " << error;
    close(out);

    error.clear();
    // A descriptor opened for reading alone makes the write fail without needing a full disk.
    const int readOnly = open(dir.file("out").c_str(), O_RDONLY);
    EXPECT_FALSE(sealing::RunCipherStream(in, 0, plain.size(), std::ref(transform), readOnly, &result, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    close(readOnly);

    error.clear();
    const auto throwing = [](const uint8_t*, uint8_t*, size_t) { throw std::runtime_error("cipher broke"); };
    // The sink takes every write, so the exception is the one thing that can fail; it must come
    // back as false with its message, not leave the call.
    const int sink = open("/dev/null", O_WRONLY);
    EXPECT_FALSE(sealing::RunCipherStream(in, 0, plain.size(), throwing, sink, &result, &error));
    EXPECT_NE(error.find("cipher broke"), std::string::npos) << error;
    close(sink);
    close(in);
}

}  // namespace
