#include "CommonLibrary/checks/PointerChecks.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Debug-heap fill patterns, in the order they are tested after null.
constexpr uint32_t kFillPatterns[] = {
    0xABABABABu, 0xABADCAFEu, 0xBAADF00Du, 0xBADCAB1Eu, 0xBEEFCACEu,
    0xCCCCCCCCu, 0xCDCDCDCDu, 0xDEADDEADu, 0xFDFDFDFDu, 0xFEEEFEEEu,
};

}  // namespace

bool IsBadPointer(const void* pointer) {
    const auto value = reinterpret_cast<uintptr_t>(pointer);
    if (value == 0) return true;
    for (uint32_t pattern : kFillPatterns) {
        // On a 64-bit system a fill pattern reads as the 32-bit value or as
        // the pattern repeated over the whole pointer.
        const uint64_t doubled = (static_cast<uint64_t>(pattern) << 32) | pattern;
        if (value == pattern || value == doubled) return true;
    }
    return false;
}

void ReportBadPointer(const char* check, const void* pointer, const char* file, int line,
                      const char* function) {
    std::printf("Error! %s encountered a bad pointer (%p). (%s : %d : %s)\n", check, pointer, file,
                line, function);
    std::fflush(stdout);
}

void EndProcessAfterBadPointer() {
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}
