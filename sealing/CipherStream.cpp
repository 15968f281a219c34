/*
 * Moves one stretch of a file through five cooperating loops: read, hash the input, transform,
 * hash the output, write. RunCipherStream builds a Pipeline for a single call, and run starts four
 * threads and reads on the calling one. A chunk goes from the file into a slot of plain_, through
 * the transform into the slot of the same number in turned_, and from there to outFd. The loops
 * meet only through the counters in done_, guarded by one mutex and one condition variable. The
 * first failure sets failed_, which ends the next wait of each loop, so the threads can be joined
 * before run reports.
 */
#include "sealing/CipherStream.h"

#include <cryptopp/sha.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fmt/c_format.h"
#include "sealing/SealingHex.h"

namespace sealing {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr uint64_t kSlots = 8;

// The steps every chunk passes; a step takes chunk c once the steps it needs
// are past c, and the reader refills a slot once every step is past it.
enum Step { kRead, kHashIn, kTransform, kHashOut, kWrite, kStepCount };

// A small file needs no more room than its own length.
size_t BufferBytes(uint64_t length) {
    const uint64_t chunks = (length + kChunkBytes - 1) / kChunkBytes;
    // A length of 300 bytes gets 300 bytes, 2.5 MiB rounds up to 3 chunks and 3 MiB, and 20 MiB is
    // held to the 8 slots, 8 MiB.
    return chunks <= 1 ? static_cast<size_t>(length) : static_cast<size_t>(std::min(chunks, kSlots) * kChunkBytes);
}

class Pipeline {
public:
    Pipeline(int inFd, uint64_t inOffset, uint64_t length, const CipherStreamTransform& transform, int outFd)
        : inFd_(inFd), inOffset_(inOffset), length_(length), chunks_((length + kChunkBytes - 1) / kChunkBytes), transform_(transform),
          outFd_(outFd), plain_(BufferBytes(length)), turned_(BufferBytes(length)) {}

    bool run(CipherStreamResult* result, std::string* error) {
        // The hash threads write these through pointers, so they are read only after the joins
        // below.
        std::string inHash, outHash;
        {
            std::array<std::thread, 4> threads = {
                std::thread([&] { hashLoop(kHashIn, plain_, &inHash); }),
                std::thread([&] { transformLoop(); }),
                std::thread([&] { hashLoop(kHashOut, turned_, &outHash); }),
                std::thread([&] { writeLoop(); }),
            };
            readLoop();
            for (std::thread& thread : threads) thread.join();
        }
        // No lock is needed here, because the threads that could set error_ have been joined. On
        // failure the result is left untouched.
        if (!error_.empty()) {
            *error = error_;
            return false;
        }
        result->inputSha256 = inHash;
        result->outputSha256 = outHash;
        result->bytesWritten = written_;
        return true;
    }

private:
    size_t sizeOf(uint64_t chunk) const {
        // The last chunk may be short: of 2.5 MiB, chunk 2 holds 0.5 MiB. The subtraction cannot
        // wrap while chunk is below chunks_.
        return static_cast<size_t>(std::min<uint64_t>(kChunkBytes, length_ - chunk * kChunkBytes));
    }
    uint8_t* slot(std::vector<uint8_t>& buffer, uint64_t chunk) { return buffer.data() + (chunk % kSlots) * kChunkBytes; }

    // Waits until ready() holds or the pass failed; false when it failed.
    template <typename Ready>
    bool waitFor(Ready ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        // A failure ends the wait even when ready() holds as well, so no step starts another chunk
        // after one.
        changed_.wait(lock, [&] { return failed_ || ready(); });
        return !failed_;
    }
    void finished(Step step) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++done_[step];
        }
        // The steps wait on one condition variable for different counters, so all are woken;
        // waking one could pick a step that still has to wait.
        changed_.notify_all();
    }
    void failWith(std::string reason) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first reason is kept; later failures do not replace it.
            if (!failed_) error_ = std::move(reason);
            failed_ = true;
        }
        changed_.notify_all();
    }

    void readLoop() {
        for (uint64_t c = 0; c < chunks_; ++c) {
            if (!waitFor([&] {
                    // Chunk 8 reuses the slot of chunk 0, so it waits until both hashes and the
                    // writer have finished at least 1 chunk. The transform needs no test, since
                    // the output hash and the writer cannot pass it. The c < kSlots test comes
                    // first because the subtraction would wrap for small c.
                    return c < kSlots || std::min({done_[kHashIn], done_[kHashOut], done_[kWrite]}) >= c - kSlots + 1;
                }))
                return;
            uint8_t* to = slot(plain_, c);
            const size_t size = sizeOf(c);
            size_t got = 0;
            while (got < size) {
                // pread may return less than asked for, so the next call goes on at got.
                const ssize_t n =
                    pread(inFd_, to + got, size - got, static_cast<off_t>(inOffset_ + c * kChunkBytes + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    failWith(n == 0 ? std::string("the file ended before its length")
                                    : plat::Format("cannot read: %s", std::strerror(errno)));
                    return;
                }
                got += static_cast<size_t>(n);
            }
            finished(kRead);
        }
    }

    void hashLoop(Step step, std::vector<uint8_t>& buffer, std::string* hex) {
        // The input hash follows the reader, the output hash the transform.
        const Step needs = step == kHashIn ? kRead : kTransform;
        CryptoPP::SHA256 hash;
        for (uint64_t c = 0; c < chunks_; ++c) {
            if (!waitFor([&] { return done_[needs] > c; })) return;
            hash.Update(slot(buffer, c), sizeOf(c));
            finished(step);
        }
        std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
        hash.Final(digest.data());
        *hex = EncodeHex(digest.data(), digest.size());
    }

    void transformLoop() {
        for (uint64_t c = 0; c < chunks_; ++c) {
            if (!waitFor([&] { return done_[kRead] > c; })) return;
            // An exception leaving a thread's function would end the process, so it becomes a
            // failure of the pass.
            try {
                transform_(slot(plain_, c), slot(turned_, c), sizeOf(c));
            } catch (const std::exception& e) {
                failWith(plat::Format("the cipher failed: %s", e.what()));
                return;
            }
            finished(kTransform);
        }
    }

    void writeLoop() {
        for (uint64_t c = 0; c < chunks_; ++c) {
            if (!waitFor([&] { return done_[kTransform] > c; })) return;
            const uint8_t* from = slot(turned_, c);
            size_t left = sizeOf(c);
            while (left > 0) {
                const ssize_t n = write(outFd_, from, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A write of 0 bytes sets no errno, so ENOSPC stands in for it.
                    failWith(plat::Format("cannot write: %s", n == 0 ? std::strerror(ENOSPC) : std::strerror(errno)));
                    return;
                }
                from += n;
                left -= static_cast<size_t>(n);
                written_ += static_cast<uint64_t>(n);
            }
            finished(kWrite);
        }
    }

    const int inFd_;
    const uint64_t inOffset_;
    const uint64_t length_;
    const uint64_t chunks_;
    const CipherStreamTransform& transform_;
    const int outFd_;
    std::vector<uint8_t> plain_;
    std::vector<uint8_t> turned_;
    uint64_t written_ = 0;  // the writer's alone until it is joined

    std::mutex mutex_;
    std::condition_variable changed_;
    // How many chunks each step has finished; done_[s] > c means that step s is past chunk c.
    std::array<uint64_t, kStepCount> done_{};
    bool failed_ = false;
    std::string error_;
};

}  // namespace

bool RunCipherStream(int inFd, uint64_t inOffset, uint64_t length, const CipherStreamTransform& transform, int outFd,
                     CipherStreamResult* result, std::string* error) {
    try {
        Pipeline pipeline(inFd, inOffset, length, transform, outFd);
        return pipeline.run(result, error);
    } catch (const std::exception& e) {  // no memory for the buffers, or no thread
        *error = plat::Format("the pass cannot start: %s", e.what());
        return false;
    }
}

}  // namespace sealing
