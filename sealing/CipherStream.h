#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One streaming pass over a file: the bytes are read, turned (encrypted or
// decrypted) and written, and SHA-256 is taken of what goes in and of what
// comes out. Reading, the two hashes, the cipher and writing each run on a
// thread of their own over a ring of chunk buffers, so the pass runs at the
// speed of its slowest step instead of their sum.
namespace sealing {

struct CipherStreamResult {
    std::string inputSha256;   // 64 upper-case hex digits
    std::string outputSha256;  // 64 upper-case hex digits
    uint64_t bytesWritten = 0;
};

// Turns in into out (the same length; called with the chunks in order, from
// one thread).
using CipherStreamTransform = std::function<void(const uint8_t* in, uint8_t* out, size_t size)>;

// Reads exactly length bytes of inFd from inOffset on (positioned reads),
// and writes the turned bytes to outFd at its current offset. False, with a
// reason, when a read or write fails or the input ends early; what was
// written is then the caller's to remove.
bool RunCipherStream(int inFd, uint64_t inOffset, uint64_t length, const CipherStreamTransform& transform, int outFd,
                     CipherStreamResult* result, std::string* error);

}  // namespace sealing
