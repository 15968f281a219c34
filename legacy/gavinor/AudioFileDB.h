#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class CUniqueFile;
class chxEncryptedFileData;

// One recordings root as the playback manager sees it: which channel file of
// a location covers a second, when a location's day starts and ends, which
// file comes next, the day's file spans as text, and the day's enciphered-range
// records. It keeps no index: every query lists the day folder again (in name
// order), and holds no file open between calls.
//
// Day folders are root/NNN/YYYYMMDD/ of the local day of the queried time.
// A day folder's ".wav" files are read, or its ".mp3" files when it has no
// ".wav" file. A file spans start..start + duration (both ends included),
// duration = its size / the bytes per second of its format type, and never
// covers a time when that is under 1 second; a wave-wrapped file (".wav")
// whose header does not describe the file is refused, as if absent. Session
// queries read channel 000's folder. Times are epoch seconds.
class CAudioFileDB {
public:
    // The root gets a final "/" when it has none ("/" for an empty root).
    explicit CAudioFileDB(std::string root);
    virtual ~CAudioFileDB();
    CAudioFileDB(const CAudioFileDB&) = delete;
    CAudioFileDB& operator=(const CAudioFileDB&) = delete;

    const std::string& GetRootPath() const { return root_; }

    // The first file (in name order) of location in channel's day folder
    // that covers time; null when none does. The caller deletes it.
    CUniqueFile* FindFileForTime(long time, const std::string& location, int channel) const;
    CUniqueFile* FindFileForTime(const struct tm& calendar, const std::string& location, int channel) const;
    // The same, but a covering file that starts at preferredStart wins over
    // an earlier one that ends there (the file a position selected).
    CUniqueFile* FindFileForTime(long time, const std::string& location, int channel, long preferredStart) const;
    // The earliest start and the latest end of location's files in channel
    // 000's day folder; 0 when it has none.
    long GetSessionStartTime(long time, const std::string& location) const;
    long GetSessionEndTime(long time, const std::string& location) const;
    // The smallest start time later than time among the files of every
    // location in channel's day folder under root; 0 when there is none.
    static long FindNextFileTime(long time, const std::string& location, int channel, const std::string& root);
    // "start\x81end\x81" for each file of location in channel 000's day
    // folder, in name order, joined by "|"; "" when there is none.
    std::string GetSessionTimesText(long time, const std::string& location) const;
    // Appends the records of every ".dat" file of location ("...~location.dat")
    // in channel 000's day folder; a file that cannot be read adds nothing.
    void PopulateEncryptedFileInfos(long time, const std::string& location,
                                    std::vector<std::unique_ptr<chxEncryptedFileData>>& list) const;
    // Those records' text forms joined by the byte 0x84; "" when none.
    std::string SerializeEncryptedFileInfos(long time, const std::string& location) const;
    // The audio file (".wav" or ".mp3") of location (any location when it is
    // empty) in channel 000's day folder of root that covers time: true, and
    // *out made from its path in the root (its logical channel path).
    static bool FindLogicalChannelFile(CUniqueFile* out, const std::string& root, long time,
                                       const std::string& location);

private:
    std::string root_;
};

namespace gavinor_files {
// Whether a channel file's name (and, for a ".wav" file, its header) can be
// read and what it covers: start and whole seconds of duration.
bool ReadChannelFileSpan(const std::string& path, const CUniqueFile& file, long* start, long* duration);
// The name of the same recording's file in another channel
// (CUniqueFile::SetChannel): every other field as the file's own name holds it.
std::string ChannelFileNameFor(const CUniqueFile& file, int channel);
}  // namespace gavinor_files
