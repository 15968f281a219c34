#include "recorder/engine/video/AviWriterMemory.h"

#include <sys/mman.h>

#include <bit>
#include <cstdint>
#include <new>

// Index entries are kept in the byte order the file holds them in.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr size_t kPageBytes = 4096;

// A fresh zero mapping of bytes (a multiple of the region size) aligned to
// the region size, so that huge pages can back it.
uint8_t* MapRegion(size_t bytes) {
    const size_t align = AviWriterArena::kRegionBytes;
    void* p = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<uint8_t*>(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(base);
    auto* aligned = reinterpret_cast<uint8_t*>((at + align - 1) / align * align);
    // The unaligned ends go back.
    if (aligned > base) ::munmap(base, static_cast<size_t>(aligned - base));
    const size_t tail = static_cast<size_t>(base + bytes + align - (aligned + bytes));
    if (tail > 0) ::munmap(aligned + bytes, tail);
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
    return aligned;
}

}  // namespace

AviWriterArena::~AviWriterArena() {
    for (const Region& r : regions_) ::munmap(r.at, r.bytes);
}

uint8_t* AviWriterArena::Take(size_t bytes) {
    bytes = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    while (current_ < regions_.size()) {
        Region& r = regions_[current_];
        if (used_ + bytes <= r.bytes) {
            uint8_t* at = r.at + used_;
            used_ += bytes;
            return at;
        }
        ++current_;
        used_ = 0;
    }
    const size_t regionBytes = (bytes + kRegionBytes - 1) / kRegionBytes * kRegionBytes;
    regions_.push_back({MapRegion(regionBytes), regionBytes});
    current_ = regions_.size() - 1;
    used_ = bytes;
    return regions_.back().at;
}

void AviWriterArena::Reset() {
    current_ = 0;
    used_ = 0;
}
