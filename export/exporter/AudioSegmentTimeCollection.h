#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CanSerialize.h"

// The recordings folder as given, or, when no folder of that name exists,
// its namesake in the parent whatever the letter case ("recordings" finds
// "Recordings"). The scans read the folder it gives.
std::string ResolveRecordingsFolder(const std::string& root);

// One segment file of a session day with the wall-clock span it covers.
// path is zero-terminated within its 256 bytes.
struct AudioSegmentEntry {
    static constexpr int kPathBytes = 256;
    char path[kPathBytes] = {};
    double startTime = 0.0;  // UTC epoch seconds
    double endTime = 0.0;
    uint32_t fileSize = 0;
    uint32_t extra = 0;  // a video file's last frame number; 0 for audio

    // In use when its start time is above 1.0.
    bool InUse() const { return startTime > 1.0; }
    std::string Path() const;
    // Stores up to 255 bytes of path.
    void SetPath(const std::string& path);
};

// The segment files of one session label and day, in a table of 1440
// entries (a file a minute for a whole day): the exporter's view of what a
// day is made of. The folder scans fill it (one collection for the channel
// MP3 segments, one for the video files); entries in use lie contiguous
// from index 0.
//
// Its binary form: year, month, day, the 128 label bytes, capacity and count
// (integers big-endian), then one 280-byte record per entry in use: start
// and end time (doubles little-endian whatever the machine), the 256 path
// bytes, file size and extra (big-endian): 148 + 280 * n bytes.
// No lock: one owner uses it on one thread.
class AudioSegmentTimeCollection : public CanSerialize {
public:
    static constexpr int32_t kCapacity = 1440;
    static constexpr int kLabelBytes = 128;
    static constexpr uint32_t kHeaderBytes = 148;
    static constexpr uint32_t kEntryBytes = 280;

    AudioSegmentTimeCollection();
    AudioSegmentTimeCollection(const AudioSegmentTimeCollection&) = delete;
    AudioSegmentTimeCollection& operator=(const AudioSegmentTimeCollection&) = delete;

    // Writes the header and the leading entries in use, at most count of
    // them; the count written is the number of entries that follow. False
    // with written 0 (nothing written) when capacity is too small.
    bool SerializeTo(uint8_t* buffer, uint32_t capacity, uint32_t* written) override;
    // Replaces label, date and entries from a buffer. Whatever the buffer
    // claims, at most 1440 entries and only whole entries within length are
    // read; the entries after them are emptied. consumed = 148 + 280 * entries
    // read. True when the buffer's count was in range and that many entries
    // were read; false (label cleared, nothing else changed) for fewer than
    // 148 bytes.
    bool DeserializeFrom(const uint8_t* buffer, uint32_t length, uint32_t* consumed) override;
    uint32_t GetSerializedSize() override;

    // Stores the label (up to 127 bytes) and the day.
    void SetSession(const std::string& label, int32_t year, int32_t month, int32_t day);
    // Every entry's times, size and extra become 0 (paths stay); count 0.
    void Clear();
    // Label, date and count from other, and its leading entries in use.
    void CopyFrom(const AudioSegmentTimeCollection& other);
    // Entry 0 when it has a size; false otherwise.
    bool GetFirstEntry(AudioSegmentEntry* entry) const;
    // Index of the first of the count entries whose path equals path
    // exactly (letter case counts), or -1.
    int32_t FindEntryByPath(const std::string& path) const;

    // The folder scans (SegmentScans.cpp). They list the files of the
    // session's label and day in root/000/YYYYMMDD (root is the recordings
    // folder, found whatever its letter case) with the extension "mp3" or
    // "hxv", in name order, and add or update entries. changed becomes true
    // when an entry was added or updated (it is never cleared). False, with
    // the reason in error, when the day holds more than 1440 matching files
    // ("too many segment files") or bytesPerSecond is not positive; nothing
    // is changed then. A folder that cannot be listed or holds no match
    // changes nothing and is not an error.
    //
    // Audio: an entry per start time carried in the file name; end = start +
    // size / bytesPerSecond. A file whose start time is already there
    // updates that entry when its end is later.
    bool ScanAudioSegments(bool& changed, int32_t bytesPerSecond, const std::string& root,
                           std::string* error = nullptr);
    // Video: an entry per path, appended; a file is read again (first and
    // last frame times, last frame number) only when its size changed. A
    // file without readable frames is kept with times 0.
    bool ScanVideoSegments(bool& changed, const std::string& root, std::string* error = nullptr);

    std::string GetLabel() const;
    int32_t GetYear() const { return year_; }
    int32_t GetMonth() const { return month_; }
    int32_t GetDay() const { return day_; }
    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    // Entry i of the table, or nullptr outside 0..1439.
    const AudioSegmentEntry* GetEntry(int32_t index) const;
    AudioSegmentEntry* GetEntry(int32_t index);

private:
    // Entries in use from index 0, at most count (bounded to the table).
    int32_t LeadingEntriesInUse() const;
    // The matching files of the day, or false with error set.
    bool ListDayFiles(const std::string& root, const std::string& extension, std::vector<std::string>* files,
                      std::string* error) const;

    char label_[kLabelBytes] = {};
    int32_t year_ = 0;
    int32_t month_ = 0;
    int32_t day_ = 0;
    int32_t count_ = 0;
    int32_t capacity_ = kCapacity;
    std::unique_ptr<AudioSegmentEntry[]> entries_;
};
