#pragma once
#include <set>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "platform/sync/mutex.h"

// One recorded session of one location and one day as it lies on disk under
// a recordings folder: recordingsPath/NNN/YYYYMMDD/ holds channel NNN's files
// (channels counted from 000 up to the first folder without any), folder 000
// also the video. A file belongs to the location when its name up to the
// first "~" is the location name; its kind is its extension, matched whole:
// "mp3" and "sealedAudio" for audio, "hxv" and "sealedVideo" for video.
//
// Lists file names only; the decoders it builds own their file objects and
// do not depend on the session. enumerateMediaFiles may run again at any time
// (the live refresh) and the update operations then add what is new. Files
// that are skipped (look-alike names, nothing readable, a name's time more
// than a day away from its day folder, a sealed header that cannot be read,
// a folder under a channel file's name, a linked folder the listing does not
// enter) are logged once each to the media debug log and kept in
// notReadFiles.
class KelVorakSession {
public:
    // The chunk length the player decodes with; the mix-down program uses
    // one 576-sample frame at 16 kHz.
    static constexpr float kPlayerChunkSeconds = 0.144f;
    static constexpr float kMixDownChunkSeconds = 0.036f;
    // The refresh re-reads files that started less than this long ago: an
    // hour, or a day when the session has no video.
    static constexpr double kRefreshWindowSeconds = 3600.0;
    static constexpr double kRefreshWindowWithoutVideoSeconds = 86400.0;

    // The recordings path is kept canonical (absolute, links resolved) when
    // it resolves, as given otherwise.
    KelVorakSession(const std::string& recordingsPath, const std::string& locationName, int year, int month, int day);
    ~KelVorakSession() = default;
    KelVorakSession(const KelVorakSession&) = delete;
    KelVorakSession& operator=(const KelVorakSession&) = delete;

    // The recordings folder of a job under an archive root: root/job/Recordings.
    static std::string recordingsPathOf(const std::string& root, const std::string& job);

    // Lists the session's channel and video files anew; always true.
    bool enumerateMediaFiles();
    // A new group (the caller's) with one decoder per channel of the last
    // enumeration holding its files; always true.
    bool createAudioDecoderGroupForSession(AudioDecoderGroup** out, float chunkSeconds);
    // A new video decoder (the caller's) over the video files of the last
    // enumeration; a video file that is not valid is left out until an
    // update. Always true.
    bool createVideDecoderForSession(VideoDecoder** out);
    // Adds the channels and files of the last enumeration that the group
    // does not hold yet; new channels decode 0.144 s chunks. Always true.
    bool updateAudioDecoderGroupForSession(AudioDecoderGroup* group);
    // Adds the video files the decoder does not hold yet. Always true.
    bool updateVideDecoderForSession(VideoDecoder* video);
    // Enumerates and builds the interleaved decoder of the whole session
    // (without video when withVideo is false); the caller's. Null only when
    // memory runs out.
    InterleavedAudioVideoDecoder* createInterleavedDecoder(
        float chunkSeconds, bool withVideo = true,
        float videoLeadSeconds = InterleavedAudioVideoDecoder::kDefaultVideoLeadSeconds);

    std::string getRecordingsPath() const { return recordingsPath_; }
    std::string getLocationName() const { return locationName_; }
    int getYear() const { return year_; }
    int getMonth() const { return month_; }
    int getDay() const { return day_; }
    // "YYYYMMDD".
    std::string getDateString() const;

    // One file (or folder) of the session's folders that is not read, and why.
    struct NotRead {
        std::string path;
        std::string why;
    };
    // Everything skipped so far, each once, in the order met.
    std::vector<NotRead> notReadFiles();

    // What the last enumeration found.
    unsigned getChannelCount();
    std::vector<std::string> getAudioFiles(unsigned channel);
    std::vector<std::string> getVideoFiles();
    // The refresh window for this session: a day without video files.
    double getRefreshWindowSeconds();

    // A file whose name's time lies more than this outside the day of its
    // folder (UTC) is not read.
    static constexpr double kDaySeconds = 86400.0;
    // Whether a time lies within a day of the session's date.
    bool timeFitsDay(double epochSeconds) const;

private:
    // The file object for a listed path, null for a file that is not read.
    CompressedAudioFile* createAudioFile(const std::string& path);
    CompressedAudioFile* makeAudioFile(const std::string& path);
    CompressedVideoFile* createVideoFile(const std::string& path, bool validOnly);
    void listFiles(int folderIndex, const std::vector<std::string>& extensions, std::vector<std::string>* out);
    void reportOnce(const std::string& path, const std::string& why);
    // Names every channel folder after the first one without files that
    // holds files of the session: none of them is read.
    void reportChannelsBeyond(int channels);

    const std::string recordingsPath_;
    const std::string locationName_;
    const int year_;
    const int month_;
    const int day_;
    const std::vector<std::string> audioExtensions_{"mp3", "sealedAudio"};
    const std::vector<std::string> videoExtensions_{"hxv", "sealedVideo"};

    // Guards the lists, so the getters may be read while the refresh thread
    // enumerates.
    plat::Mutex mutex_;
    unsigned channelCount_ = 0;
    std::vector<std::vector<std::string>> audioFilesPerChannel_;
    std::vector<std::string> videoFiles_;
    std::set<std::string> reported_;
    std::vector<NotRead> notRead_;
};
