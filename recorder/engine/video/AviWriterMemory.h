#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The AVI writer's working memory: its gathering buffer and its index
// entries. A long file holds millions of chunks, and memory taken a page at
// a time costs a page fault every 4 KiB (tens of microseconds each on a
// virtual machine), more than writing the chunks themselves; so the memory
// comes in 2 MiB regions that the system is asked to back with huge pages
// (it falls back to small pages when it has none). What it hands out is
// not cleared.
class AviWriterArena {
public:
    static constexpr size_t kRegionBytes = 2u << 20;

    AviWriterArena() = default;
    ~AviWriterArena();
    AviWriterArena(const AviWriterArena&) = delete;
    AviWriterArena& operator=(const AviWriterArena&) = delete;

    // bytes (rounded up to 4 KiB) that stay valid until Reset or the end of
    // the arena; throws std::bad_alloc when the system has no memory.
    uint8_t* Take(size_t bytes);
    // Everything taken is free again; the regions are kept for reuse.
    void Reset();

private:
    struct Region {
        uint8_t* at;
        size_t bytes;
    };
    std::vector<Region> regions_;
    size_t current_ = 0;  // the region Take carves from
    size_t used_ = 0;     // bytes taken from it
};

// An append-only sequence of small values in 64 KiB blocks of the arena,
// never copied as it grows; its blocks are reused after Clear.
template <typename T>
class AviArenaSequence {
public:
    static constexpr size_t kBlockValues = 65536 / sizeof(T);

    explicit AviArenaSequence(AviWriterArena* arena) : arena_(arena) {}

    void Push(const T& value) {
        if (count_ == blocks_.size() * kBlockValues)
            blocks_.push_back(reinterpret_cast<T*>(arena_->Take(kBlockValues * sizeof(T))));
        blocks_[count_ / kBlockValues][count_ % kBlockValues] = value;
        ++count_;
    }
    void Pop() { --count_; }
    void Clear() { count_ = 0; }
    bool Empty() const { return count_ == 0; }
    size_t Size() const { return count_; }
    const T& operator[](size_t i) const { return blocks_[i / kBlockValues][i % kBlockValues]; }
    // The values' bytes, block by block (every block full but the last).
    size_t BlockCount() const { return (count_ + kBlockValues - 1) / kBlockValues; }
    const uint8_t* Block(size_t b) const { return reinterpret_cast<const uint8_t*>(blocks_[b]); }
    size_t BlockBytes(size_t b) const {
        return sizeof(T) * (b + 1 < BlockCount() ? kBlockValues : count_ - b * kBlockValues);
    }

private:
    AviWriterArena* arena_;
    std::vector<T*> blocks_;
    size_t count_ = 0;
};

// One chunk's entry in its stream's index of one RIFF part, in the form of
// the part's ix## chunk: the data's offset from the part's first chunk of
// the stream, then the size with bit 31 set for a chunk that is not a key
// frame.
struct AviIndexEntry {
    uint32_t offset;
    uint32_t sizeField;
};
static_assert(sizeof(AviIndexEntry) == 8);
