/*
 * Finds the recordings of one location and day and builds the decoders that play them.
 * enumerateMediaFiles must run first: it lists the files of each channel and the video, and the
 * create and update functions work from copies of those lists. Creating starts with empty
 * decoders, while updating only adds channels and paths that a running decoder does not hold yet.
 * Files passed over or found unreadable on the way are noted once per path with a reason. The
 * lists and the notes share one mutex, which is not held while folders are listed or files opened.
 */
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <new>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MediaPathHelpers.h"
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "CommonLibrary/audioVideo/SealedCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// The channel codec: 16 kHz in and out, 32 kbit/s, encoder quality 7.
AudioDecoder* NewChannelDecoder(float chunkSeconds) {
    auto* codec = new (std::nothrow) MpegAudioCompressor(16000, 16000, 32, 7);
    CHECK_ALLOCATION(codec, nullptr);
    auto* decoder = new (std::nothrow) AudioDecoder(codec, chunkSeconds);
    // The codec has no owner until the decoder exists, so it is freed here before the check below
    // leaves the function.
    if (!decoder) delete codec;
    CHECK_ALLOCATION(decoder, nullptr);
    return decoder;
}

// The folder as the kernel resolves it, from the root: every path the
// session hands out (and every path a seal writes into its transaction
// file) is then absolute, whatever the working folder was or becomes.
std::string CanonicalFolder(const std::string& folder) {
    std::string canonical;
    // An empty folder stays empty, which enumerateMediaFiles takes as nothing to list; one that
    // cannot be resolved is used as it was given.
    if (folder.empty() || !plat::fs::CanonicalPath(folder, &canonical)) return folder;
    return canonical;
}

}  // namespace

// Only resolves the folder and keeps the values; no recording is looked for until
// enumerateMediaFiles is called.
KelVorakSession::KelVorakSession(const std::string& recordingsPath, const std::string& locationName, int year,
                                 int month, int day)
    : recordingsPath_(CanonicalFolder(recordingsPath)),
      locationName_(locationName),
      year_(year),
      month_(month),
      day_(day) {}

std::string KelVorakSession::recordingsPathOf(const std::string& root, const std::string& job) {
    return plat::path::Join(plat::path::Join(root, job), "Recordings");
}

// Month and day are padded with zeros, so a month of 3 and a day of 7 give 0307 after the year.
std::string KelVorakSession::getDateString() const { return plat::Format("%04d%02d%02d", year_, month_, day_); }

// Takes the mutex itself, so the functions here call it without holding it. The set lets a path
// through once: listing the same folder again adds no second entry and no second log line, and the
// first reason given for a path is the one that stays.
void KelVorakSession::reportOnce(const std::string& path, const std::string& why) {
    plat::MutexLock lock(mutex_);
    if (!reported_.insert(path).second) return;
    notRead_.push_back({path, why});
    AvDebugLogger::getInstance()->log(AvDebugLogger::kWarning, "KelVorakSession: %s is not read: %s", path.c_str(),
                                      why.c_str());
}

std::vector<KelVorakSession::NotRead> KelVorakSession::notReadFiles() {
    plat::MutexLock lock(mutex_);
    return notRead_;
}

void KelVorakSession::listFiles(int folderIndex, const std::vector<std::string>& extensions,
                                std::vector<std::string>* out) {
    // Gathered over all the extensions and judged after the last listing, as each listing puts
    // aside what belongs to another.
    std::vector<LeftOutEntry> leftOut;
    for (const std::string& extension : extensions)
        FindChannelDayFilesByExtension(*out, recordingsPath_, locationName_, year_, month_, day_, extension,
                                       folderIndex, &leftOut);
    for (const LeftOutEntry& entry : leftOut) {
        // A file of one kind looks like another kind to the other kind's
        // listing: it is read under its own.
        const std::string extension = getFileExtension(entry.path);
        const bool known = extension == "mp3" || extension == "sealedAudio" || extension == "hxv" ||
                           extension == "sealedVideo" || extension == "mix" || extension == "sealedMix";
        // Compared with the listing's own wording, so the two texts must stay equal; if they
        // differed, each video beside the audio files would be reported as not read. A known
        // extension left out for another reason is still reported, and so is an unknown extension.
        const bool lookAlike = entry.why == "not a media file of the session (extension)";
        if (!(lookAlike && known)) reportOnce(entry.path, entry.why);
    }
}

// Builds both lists aside and puts them in place together at the end, so a reader on another
// thread gets the old lists or the new ones, never a half-filled mixture. An empty recordings path
// replaces them with empty lists.
bool KelVorakSession::enumerateMediaFiles() {
    std::vector<std::vector<std::string>> audio;
    std::vector<std::string> video;
    if (!recordingsPath_.empty()) {
        const int channels = CountSessionChannels(recordingsPath_, year_, month_, day_, locationName_);
        // Video is looked for in the folder of channel 0 only.
        listFiles(0, videoExtensions_, &video);
        for (int channel = 0; channel < channels; ++channel) {
            audio.emplace_back();
            listFiles(channel, audioExtensions_, &audio.back());
        }
        // Channels end at the first folder without files; what that folder
        // holds in their place (a folder under a channel file's name, a
        // linked folder) is said, and so is why it was not read, and every
        // channel found behind it.
        if (channels < kMaxChannelFolders) {
            // The names found are thrown away; the listing is run for the reports it makes.
            std::vector<std::string> none;
            listFiles(channels, audioExtensions_, &none);
        }
        reportChannelsBeyond(channels);
    }
    // Locked only now, because the listings above may call reportOnce, which takes the same mutex.
    plat::MutexLock lock(mutex_);
    channelCount_ = static_cast<unsigned>(audio.size());
    audioFilesPerChannel_ = std::move(audio);
    videoFiles_ = std::move(video);
    return true;
}

// With two channels read (000 and 001), folder 002 is the gap that the caller has already listed,
// so the search starts at 003. A folder there is reported only when it holds audio files of the
// session, and the message names 002 as the cause.
void KelVorakSession::reportChannelsBeyond(int channels) {
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory(recordingsPath_, &entries)) return;
    for (const plat::fs::DirEntry& e : entries) {
        int channel = 0;
        if (!e.isDirectory || !ReadChannelFolderName(e.name, &channel)) continue;
        if (channel <= channels || channel >= kMaxChannelFolders) continue;
        std::vector<std::string> beyond;
        listFiles(channel, audioExtensions_, &beyond);
        if (!beyond.empty())
            reportOnce(BuildChannelDayFolder(recordingsPath_, year_, month_, day_, channel),
                       plat::Format("channel folder %03d before it holds no readable files of the session, so no "
                                    "channel after that one is read",
                                    channels));
    }
}

bool KelVorakSession::timeFitsDay(double epochSeconds) const {
    // Without a date to hold it to, a time is taken as it stands.
    return TimeFitsDayFolder(epochSeconds, year_, month_, day_);
}

// Puts the day check on top of makeAudioFile. A file turned away is deleted on return and never
// enters a decoder, so each later update opens and checks it again; reportOnce keeps that to one
// report.
CompressedAudioFile* KelVorakSession::createAudioFile(const std::string& path) {
    std::unique_ptr<CompressedAudioFile> made(makeAudioFile(path));
    // A channel file whose name's time lies by more than a day against its
    // day folder (a name without a time counts from 1970) would carry the
    // day's time line away: it is not read. A sealed file's time comes from
    // its sealed header and stays as it is.
    if (made && made->isDecodable() && !timeFitsDay(made->getStartTime())) {
        reportOnce(path, "the time in its name lies more than a day outside the day of its folder");
        return nullptr;
    }
    return made.release();
}

// A reported problem does not stop the file from being returned: an mp3 without a whole frame yet
// still joins its channel. Null means an extension that is not handled here or a failed
// allocation.
CompressedAudioFile* KelVorakSession::makeAudioFile(const std::string& path) {
    const std::string extension = getFileExtension(path);
    CompressedAudioFile* file = nullptr;
    if (extension == "mp3") {
        auto* mp3 = new (std::nothrow) KelVorakMp3CompressedAudioFile(path, true);
        CHECK_ALLOCATION(mp3, nullptr);
        const std::string& problem = mp3->getMpegFile().getFirstFrameProblem();
        // At most one reason is given, the name's before the content's. If createAudioFile then
        // turns the file away for its time, this earlier reason is the one that remains.
        if (!mp3->isValidFileName(path)) reportOnce(path, "the name holds no start time");
        else if (!problem.empty()) reportOnce(path, problem);
        else if (mp3->getDuration() <= 0.0f) reportOnce(path, "no whole MPEG audio frame (yet)");
        file = mp3;
    } else if (extension == "sealedAudio") {
        auto* sealed = new (std::nothrow) KelVorakSealedCompressedAudioFile(path);
        CHECK_ALLOCATION(sealed, nullptr);
        // Kept, so that the sealer can say it stays sealed; it covers no time.
        if (!sealed->headerWasRead()) reportOnce(path, "its sealed header cannot be read (" + sealed->headerError() + ")");
        file = sealed;
    }
    return file;
}

// With validOnly an hxv file that is not valid is reported and dropped; without it the file is
// taken as it is. Sealed video is taken in both cases.
CompressedVideoFile* KelVorakSession::createVideoFile(const std::string& path, bool validOnly) {
    const std::string extension = getFileExtension(path);
    if (extension == "hxv") {
        auto* hxv = new (std::nothrow) HxvCompressedVideoFile(path.c_str());
        CHECK_ALLOCATION(hxv, nullptr);
        if (validOnly && !hxv->isFileValid()) {
            reportOnce(path, "not a valid video file (yet)");
            delete hxv;
            return nullptr;
        }
        return hxv;
    }
    if (extension == "sealedVideo") {
        auto* sealed = new (std::nothrow) SealedCompressedVideoFile(path);
        CHECK_ALLOCATION(sealed, nullptr);
        return sealed;
    }
    return nullptr;
}

// The result is true even on failure, so callers must look at *out. It is set before the channels
// are filled: if a decoder cannot be made, the caller owns a group with the channels added so far.
bool KelVorakSession::createAudioDecoderGroupForSession(AudioDecoderGroup** out, float chunkSeconds) {
    CHECK_POINTER(out, true);
    auto* group = new (std::nothrow) AudioDecoderGroup();
    *out = group;
    CHECK_ALLOCATION(group, true);
    // A copy is taken under the lock and the lock released, since opening the files below is slow
    // and may call reportOnce.
    const auto channels = [this] {
        plat::MutexLock lock(mutex_);
        return audioFilesPerChannel_;
    }();
    // A channel whose files are all turned away still gets its decoder, so that decoder numbers
    // and channel numbers stay the same.
    for (const auto& paths : channels) {
        AudioDecoder* decoder = NewChannelDecoder(chunkSeconds);
        if (!decoder) return true;
        group->addDecoder(decoder);
        for (const std::string& path : paths)
            if (CompressedAudioFile* file = createAudioFile(path)) decoder->addFileToDecodeList(file);
    }
    return true;
}

// The decoder is made even when there is no video file, which gives a later update something to
// add to.
bool KelVorakSession::createVideDecoderForSession(VideoDecoder** out) {
    CHECK_POINTER(out, true);
    auto* video = new (std::nothrow) VideoDecoder();
    *out = video;
    CHECK_ALLOCATION(video, true);
    for (const std::string& path : getVideoFiles())
        if (CompressedVideoFile* file = createVideoFile(path, true)) video->addFileToDecodeList(file);
    return true;
}

// Brings a running group up to the latest lists. It only adds: a channel or file that is no longer
// listed stays in the group.
bool KelVorakSession::updateAudioDecoderGroupForSession(AudioDecoderGroup* group) {
    CHECK_POINTER(group, true);
    const auto channels = [this] {
        plat::MutexLock lock(mutex_);
        return audioFilesPerChannel_;
    }();
    // New channels decode chunks of the length the group's channels use.
    AudioDecoder* first = group->getDecoder(0);
    const float chunkSeconds = first ? first->getChunkSeconds() : kPlayerChunkSeconds;
    // Missing channels come first, because addFileToDecoder deletes a file whose channel does not
    // exist. A group of two and a session of three gives one new decoder, numbered 2.
    while (static_cast<size_t>(group->getDecoderCount()) < channels.size()) {
        AudioDecoder* decoder = NewChannelDecoder(chunkSeconds);
        if (!decoder) return true;
        group->addDecoder(decoder);
    }
    for (size_t channel = 0; channel < channels.size(); ++channel) {
        const int c = static_cast<int>(channel);
        for (const std::string& path : channels[channel]) {
            // Asked before the file is opened, so a refresh costs nothing more for files the
            // channel already holds.
            if (group->fileNameIsInDecoder(c, path)) continue;
            if (CompressedAudioFile* file = createAudioFile(path)) group->addFileToDecoder(c, file);
        }
    }
    return true;
}

bool KelVorakSession::updateVideDecoderForSession(VideoDecoder* video) {
    CHECK_POINTER(video, true);
    for (const std::string& path : getVideoFiles()) {
        if (video->fileNameIsInDecodeList(path)) continue;
        // Unlike at creation, validity is not asked for, so an hxv file turned away then is added
        // by the first update after it.
        if (CompressedVideoFile* file = createVideoFile(path, false)) video->addFileToDecodeList(file);
    }
    return true;
}

InterleavedAudioVideoDecoder* KelVorakSession::createInterleavedDecoder(float chunkSeconds, bool withVideo,
                                                                        float videoLeadSeconds) {
    // The lists must be fresh before the decoders are built from them.
    enumerateMediaFiles();
    AudioDecoderGroup* group = nullptr;
    createAudioDecoderGroupForSession(&group, chunkSeconds);
    if (!group) return nullptr;
    VideoDecoder* video = nullptr;
    // If this leaves video null, the session still plays, with audio alone.
    if (withVideo) createVideDecoderForSession(&video);
    auto* decoder = new (std::nothrow) InterleavedAudioVideoDecoder(group, video, videoLeadSeconds);
    // Ownership passes only to a finished decoder, so both parts are freed here when there is
    // none; video may be null.
    if (!decoder) {
        delete group;
        delete video;
    }
    CHECK_ALLOCATION(decoder, nullptr);
    return decoder;
}

unsigned KelVorakSession::getChannelCount() {
    plat::MutexLock lock(mutex_);
    return channelCount_;
}

// Gives a copy, which the caller can walk through while another enumeration replaces the lists. A
// channel that does not exist gives an empty list.
std::vector<std::string> KelVorakSession::getAudioFiles(unsigned channel) {
    plat::MutexLock lock(mutex_);
    if (channel >= audioFilesPerChannel_.size()) return {};
    return audioFilesPerChannel_[channel];
}

std::vector<std::string> KelVorakSession::getVideoFiles() {
    plat::MutexLock lock(mutex_);
    return videoFiles_;
}

// Follows the last enumeration, so the window changes once the first video file is listed.
double KelVorakSession::getRefreshWindowSeconds() {
    plat::MutexLock lock(mutex_);
    return videoFiles_.empty() ? kRefreshWindowWithoutVideoSeconds : kRefreshWindowSeconds;
}
