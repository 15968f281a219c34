/*
 * Holds a fixed-size table of audio file segments for one dated, labelled session and converts it
 * to and from a flat binary form: a header, then one block per entry. Integers are stored
 * big-endian and doubles little-endian. The stored count is only an upper limit: sizing, writing
 * and copying all stop at the first entry not in use, so entries must be filled from index 0
 * without gaps. A caller asks for the serialized size, provides a buffer of at least that size and
 * then serializes, with no change to the table in between.
 */
#include "export/exporter/AudioSegmentTimeCollection.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "CommonLibrary/ByteOrder.h"

// The binary form keeps doubles in the little-endian order every stored
// table has; ByteOrder writes them in the machine's order.
static_assert(std::endian::native == std::endian::little);

namespace {

// Offsets in the header and in one entry of the binary form.
constexpr int kYearAt = 0, kMonthAt = 4, kDayAt = 8, kLabelAt = 12, kCapacityAt = 140, kCountAt = 144;
// The distance between offsets is the field size: the path takes 272 - 16 = 256 bytes and an entry
// ends at 276 + 4 = 280. The offsets must stay in step with the size constants of the classes.
constexpr int kStartAt = 0, kEndAt = 8, kPathAt = 16, kSizeAt = 272, kExtraAt = 276;

// The cast keeps the bit pattern, so 0xFFFFFFFF reads as -1.
int32_t ReadInt32BE(const uint8_t* bytes, int offset) { return static_cast<int32_t>(ReadUInt32BE(bytes, offset)); }

// Copies text into a zero-terminated field of size bytes.
void CopyIntoField(char* field, size_t size, const std::string& text) {
    // Zeroing the whole field first ends the text and keeps old bytes out of the serialized form.
    // Longer text is cut to size - 1 bytes; size must be at least 1.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The search for the end stops at size, so a field without a terminator is not read past.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

std::string AudioSegmentEntry::Path() const { return FieldText(path, kPathBytes); }

void AudioSegmentEntry::SetPath(const std::string& text) { CopyIntoField(path, kPathBytes, text); }

AudioSegmentTimeCollection::AudioSegmentTimeCollection() : entries_(new AudioSegmentEntry[kCapacity]) {}

std::string AudioSegmentTimeCollection::GetLabel() const { return FieldText(label_, kLabelBytes); }

// The limit is the capacity, not count_, so entries beyond the count can be reached too. Writing
// through the pointer does not change count_.
const AudioSegmentEntry* AudioSegmentTimeCollection::GetEntry(int32_t index) const {
    return index >= 0 && index < kCapacity ? &entries_[static_cast<size_t>(index)] : nullptr;
}

AudioSegmentEntry* AudioSegmentTimeCollection::GetEntry(int32_t index) {
    return index >= 0 && index < kCapacity ? &entries_[static_cast<size_t>(index)] : nullptr;
}

int32_t AudioSegmentTimeCollection::LeadingEntriesInUse() const {
    // count_ can hold any value, so it is limited before it is used as an index. With count_ 5 and
    // entry 2 unused the result is 2, even if entry 3 is in use.
    const int32_t limit = std::clamp(count_, 0, kCapacity);
    int32_t n = 0;
    while (n < limit && entries_[static_cast<size_t>(n)].InUse()) ++n;
    return n;
}

uint32_t AudioSegmentTimeCollection::GetSerializedSize() {
    return kHeaderBytes + kEntryBytes * static_cast<uint32_t>(LeadingEntriesInUse());
}

bool AudioSegmentTimeCollection::SerializeTo(uint8_t* buffer, uint32_t capacity, uint32_t* written) {
    const int32_t n = LeadingEntriesInUse();
    const uint32_t size = kHeaderBytes + kEntryBytes * static_cast<uint32_t>(n);
    // Set before the check, so a refused call reports 0 bytes; the buffer is then untouched.
    if (written) *written = 0;
    if (!buffer || capacity < size) return false;
    WriteUInt32BE(static_cast<uint32_t>(year_), buffer + kYearAt);
    WriteUInt32BE(static_cast<uint32_t>(month_), buffer + kMonthAt);
    WriteUInt32BE(static_cast<uint32_t>(day_), buffer + kDayAt);
    std::memcpy(buffer + kLabelAt, label_, kLabelBytes);
    WriteUInt32BE(static_cast<uint32_t>(capacity_), buffer + kCapacityAt);
    // Writes the entries that really follow, not count_, so a reader finds header and length in
    // agreement.
    WriteUInt32BE(static_cast<uint32_t>(n), buffer + kCountAt);
    for (int32_t i = 0; i < n; ++i) {
        const AudioSegmentEntry& e = entries_[static_cast<size_t>(i)];
        uint8_t* out = buffer + kHeaderBytes + kEntryBytes * static_cast<uint32_t>(i);
        WriteDouble(e.startTime, out + kStartAt);
        WriteDouble(e.endTime, out + kEndAt);
        std::memcpy(out + kPathAt, e.path, AudioSegmentEntry::kPathBytes);
        WriteUInt32BE(e.fileSize, out + kSizeAt);
        WriteUInt32BE(e.extra, out + kExtraAt);
    }
    if (written) *written = size;
    return true;
}

bool AudioSegmentTimeCollection::DeserializeFrom(const uint8_t* buffer, uint32_t length, uint32_t* consumed) {
    // The label is emptied even when the buffer is then refused; date and entries keep their
    // values in that case.
    std::memset(label_, 0, kLabelBytes);
    if (consumed) *consumed = 0;
    if (!buffer || length < kHeaderBytes) return false;
    year_ = ReadInt32BE(buffer, kYearAt);
    month_ = ReadInt32BE(buffer, kMonthAt);
    day_ = ReadInt32BE(buffer, kDayAt);
    std::memcpy(label_, buffer + kLabelAt, kLabelBytes);
    label_[kLabelBytes - 1] = '\0';
    // The table always holds 1440 entries; a buffer that claims another
    // capacity, or more entries than it can hold, is read only as far as
    // the table and the buffer reach, and reported.
    const int32_t claimedCapacity = ReadInt32BE(buffer, kCapacityAt);
    const int32_t claimedCount = ReadInt32BE(buffer, kCountAt);
    capacity_ = kCapacity;
    // The length check above keeps the subtraction from wrapping. The division drops an incomplete
    // entry at the end.
    const uint32_t wholeEntries = (length - kHeaderBytes) / kEntryBytes;
    // A claim of 10 entries in a buffer with room for 3 and a half reads 3; a negative claim reads
    // none.
    const int32_t toRead =
        static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(std::clamp(claimedCount, 0, kCapacity)), wholeEntries));
    for (int32_t i = 0; i < kCapacity; ++i) {
        AudioSegmentEntry& e = entries_[static_cast<size_t>(i)];
        // Entries beyond those read are reset, so nothing of the earlier table remains.
        if (i >= toRead) {
            e = AudioSegmentEntry{};
            continue;
        }
        const uint8_t* in = buffer + kHeaderBytes + kEntryBytes * static_cast<uint32_t>(i);
        e.startTime = ReadDoubleAt(in, kStartAt);
        e.endTime = ReadDoubleAt(in, kEndAt);
        std::memcpy(e.path, in + kPathAt, AudioSegmentEntry::kPathBytes);
        // The stored bytes may lack a terminator, so one is forced.
        e.path[AudioSegmentEntry::kPathBytes - 1] = '\0';
        e.fileSize = ReadUInt32BE(in, kSizeAt);
        e.extra = ReadUInt32BE(in, kExtraAt);
    }
    count_ = toRead;
    if (consumed) *consumed = kHeaderBytes + kEntryBytes * static_cast<uint32_t>(toRead);
    // False does not mean that nothing was read: the table and consumed already hold what could be
    // used.
    return claimedCapacity == kCapacity && claimedCount >= 0 && claimedCount == toRead;
}

void AudioSegmentTimeCollection::SetSession(const std::string& label, int32_t year, int32_t month, int32_t day) {
    CopyIntoField(label_, kLabelBytes, label);
    year_ = year;
    month_ = month;
    day_ = day;
}

// Resets times, sizes and count; the paths, the label and the date stay.
void AudioSegmentTimeCollection::Clear() {
    for (int32_t i = 0; i < kCapacity; ++i) {
        AudioSegmentEntry& e = entries_[static_cast<size_t>(i)];
        e.startTime = 0.0;
        e.endTime = 0.0;
        e.fileSize = 0;
        e.extra = 0;
    }
    count_ = 0;
}

void AudioSegmentTimeCollection::CopyFrom(const AudioSegmentTimeCollection& other) {
    // Copying onto itself would hand memcpy overlapping memory.
    if (&other == this) return;
    std::memcpy(label_, other.label_, kLabelBytes);
    year_ = other.year_;
    month_ = other.month_;
    day_ = other.day_;
    capacity_ = other.capacity_;
    // Entries after the first unused one are not copied, and the rest of this table is reset.
    const int32_t n = other.LeadingEntriesInUse();
    for (int32_t i = 0; i < kCapacity; ++i)
        entries_[static_cast<size_t>(i)] = i < n ? other.entries_[static_cast<size_t>(i)] : AudioSegmentEntry{};
    count_ = n;
}

bool AudioSegmentTimeCollection::GetFirstEntry(AudioSegmentEntry* entry) const {
    // Taken as signed, so a size of 0x80000000 or more also counts as no entry. count_ is not
    // consulted, and entry may be null to ask only whether there is one.
    if (static_cast<int32_t>(entries_[0].fileSize) <= 0) return false;
    if (entry) *entry = entries_[0];
    return true;
}

int32_t AudioSegmentTimeCollection::FindEntryByPath(const std::string& path) const {
    // Unlike the serializing methods this does not stop at an unused entry but searches up to
    // count_. The lowest matching index wins. A path that SetPath had to cut is not found by its
    // full text.
    const int32_t limit = std::clamp(count_, 0, kCapacity);
    for (int32_t i = 0; i < limit; ++i)
        if (entries_[static_cast<size_t>(i)].Path() == path) return i;
    return -1;
}
