// Fuzz target: the raw packer reading untrusted bytes (pipe and network
// messages). Every get of every kind runs over the loaded stream, nested
// documents are read through child packers, and the sanitizers watch every
// byte read and written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/serialization/RawAsciiPacker.h"

namespace {

constexpr int kMaxDepth = 4;

void Check(bool condition) {
    if (!condition) std::abort();
}

// The capacities a character get is tried with; each buffer is a heap block
// of exactly that size, so a write past it is caught.
constexpr int kCharCapacities[] = {1, 3, 16};

// length is the stream's size. The content sits in a larger block, so the
// sanitizer cannot see a read past the stream's end: the read position must
// stay within it instead.
void ReadEveryKind(RawAsciiPacker& packer, int32_t length, int depth) {
    // Each round consumes at least one field, so the loop ends with the data.
    for (int round = 0; packer.HasMoreData(); ++round) {
        const int32_t before = packer.GetReadPosition();
        char c;
        bool b;
        uint32_t u;
        int32_t i;
        double d;
        std::string s;
        switch (round % 10) {
            case 0: packer.GetChar("c", &c); break;
            case 1: packer.GetBool("b", &b); break;
            case 2: packer.GetUInt("u", &u); break;
            case 3: packer.GetInt("i", &i); break;
            case 4: packer.GetLong("l", &i); break;
            case 5: packer.GetDouble("d", &d); break;
            case 6: {
                const int capacity = kCharCapacities[(round / 10) % 3];
                auto buffer = std::make_unique<char[]>(static_cast<size_t>(capacity));
                int length = -1;
                if (packer.GetChars("t", buffer.get(), capacity, &length)) {
                    Check(length >= 0);
                    Check(std::memchr(buffer.get(), 0, static_cast<size_t>(capacity)) != nullptr);
                }
                break;
            }
            case 7:
                if (packer.GetString("s", &s)) Check(s.size() + 4 <= static_cast<size_t>(length));
                break;
            case 8: packer.GetChars("n", nullptr, 0, nullptr); break;
            case 9: {
                RawMessage nested;
                if (packer.GetPacked("p", &nested)) {
                    Check(nested.GetLength() <= packer.GetReadPosition() - before - 4);
                    if (depth < kMaxDepth) {
                        RawAsciiPacker child("child");
                        child.LoadFromBuffer(&nested);
                        ReadEveryKind(child, nested.GetLength(), depth + 1);
                    }
                }
                break;
            }
        }
        Check(packer.GetReadPosition() > before && packer.GetReadPosition() <= length);
    }
    char c = 'x';
    Check(!packer.GetChar("past", &c) && c == 'x');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    RawMessage input(data, static_cast<int32_t>(size));
    RawAsciiPacker packer("fuzz");
    packer.LoadFromBuffer(&input);

    // What a packer holds after a load is the input, byte for byte.
    std::unique_ptr<RawMessage> saved(packer.SaveToBuffer());
    Check(saved != nullptr && saved->GetLength() == static_cast<int32_t>(size));
    Check(size == 0 || std::memcmp(saved->GetData(), data, size) == 0);

    ReadEveryKind(packer, static_cast<int32_t>(size), 0);
    return 0;
}
