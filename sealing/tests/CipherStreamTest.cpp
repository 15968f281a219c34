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
            state = static_cast<uint8_t>(state * 31 + in[i]);
        }
    }
};

TEST(CipherStream, TurnsAndHashesEveryByteInOrderAcrossChunks) {
    TempDir dir;
    constexpr size_t kChunk = size_t{1} << 20;
    for (const size_t size : {size_t{0}, size_t{1}, kChunk - 1, kChunk, kChunk + 1, 9 * kChunk + 7}) {
        const std::string plain = sealingtest::PatternBytes(size, static_cast<uint32_t>(size));
        ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("in"), plain));
        std::string expected(size, '\0');
        RunningXor reference;
        reference(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(expected.data()), size);

        const int in = open(dir.file("in").c_str(), O_RDONLY);
        const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        ASSERT_EQ(write(out, "head", 4), 4) << "the output is written from its current offset";
        RunningXor transform;
        sealing::CipherStreamResult result;
        std::string error;
        ASSERT_TRUE(sealing::RunCipherStream(in, size, std::ref(transform), out, &result, &error)) << size << error;
        close(in);
        close(out);
        EXPECT_EQ(result.bytesWritten, size);
        EXPECT_EQ(testsupport::ReadWholeFile(dir.file("out")), "head" + expected) << size;
        EXPECT_EQ(result.inputSha256, Sha256(plain)) << size;
        EXPECT_EQ(result.outputSha256, Sha256(expected)) << size;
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
    EXPECT_FALSE(sealing::RunCipherStream(in, plain.size() + 1, std::ref(transform), out, &result, &error));
    EXPECT_NE(error.find("ended"), std::string::npos) << error;
    close(out);

    error.clear();
    const int readOnly = open(dir.file("out").c_str(), O_RDONLY);
    EXPECT_FALSE(sealing::RunCipherStream(in, plain.size(), std::ref(transform), readOnly, &result, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    close(readOnly);

    error.clear();
    const auto throwing = [](const uint8_t*, uint8_t*, size_t) { throw std::runtime_error("cipher broke"); };
    const int sink = open("/dev/null", O_WRONLY);
    EXPECT_FALSE(sealing::RunCipherStream(in, plain.size(), throwing, sink, &result, &error));
    EXPECT_NE(error.find("cipher broke"), std::string::npos) << error;
    close(sink);
    close(in);
}

}  // namespace
