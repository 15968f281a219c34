/*
 * Puts encoded blocks on disk for one channel. ProcessAudioBuffer is the centre: it opens a
 * replacement channel file when one is due, writes the block there, then writes the same block to
 * the speech copy if one is held. Opens of either kind go through OpenUniqueLocked, which searches
 * for a free name. Methods ending in Locked expect mutex_ to be held already; their public
 * counterparts take it. ResetRecordingFile must come first, because it stores the prefix and root
 * that later retries reuse and sets recording_, without which no retry happens.
 */
#include "recorder/engine/VirtualRecorder_AudioChannel.h"

#include <cstring>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/MediaFileNameBuilder.h"

namespace {

// Tries names a millisecond apart for this long before giving up.
constexpr int kNameAttempts = 1000;

// The start time as a name time: zero-hour offset, whole microseconds.
WallClockTime NameTime(double startTime, int attempt) {
    // The sum is done in whole microseconds so that the added milliseconds carry into the seconds.
    // For example, 10 s and 999500 µs with attempt 1 gives 11000500 µs, which splits into 11 s and
    // 500 µs.
    int64_t seconds = 0;
    uint32_t micros = 0;
    WallClockTime::SplitSeconds(startTime, &seconds, &micros);
    const int64_t total = seconds * 1000000 + micros + static_cast<int64_t>(attempt) * 1000;
    return WallClockTime(static_cast<int32_t>(total / 1000000), static_cast<uint32_t>(total % 1000000), 0);
}

}  // namespace

VirtualRecorder_AudioChannel::VirtualRecorder_AudioChannel(int32_t channelIndex,
                                                           const ChxVirtualChannel* channelRecord, bool mix)
    : IAmLoggable("VirtualRecorder_AudioChannel"),
      channelIndex_(channelIndex),
      channelRecord_(channelRecord),
      mix_(mix) {}

// Ends a recording still running, so an open copy also gets its final name.
VirtualRecorder_AudioChannel::~VirtualRecorder_AudioChannel() { CloseRecordingFile(); }

bool VirtualRecorder_AudioChannel::InitializeAudioBuffer(int32_t bytes, int32_t sampleRate,
                                                         int16_t bitsPerSample) {
    // Fewer than 8 bits gives 0 here and is refused, which also keeps the division below from
    // dividing by zero. With 16 bits, 6912 bytes make 3456 samples.
    const int32_t bytesPerSample = bitsPerSample / 8;
    if (bytesPerSample <= 0) return false;
    return buffer_.Initialize(bytes, bytes / bytesPerSample, bitsPerSample, sampleRate, 0.0,
                              mix_ ? 0 : channelIndex_, 1);
}

std::string VirtualRecorder_AudioChannel::BuildAsrRoot(const std::string& recordingsRoot) {
    return plat::path::WithTrailingSeparator(SpeechCopyTreeOf(recordingsRoot));
}

// Walks through candidate names 1 ms apart until the writer creates a file. Only a taken name
// leads to another attempt; a name that cannot be built or a failed create ends the search at
// once, since a later time would not cure either.
bool VirtualRecorder_AudioChannel::OpenUniqueLocked(EncodedFileWriter& writer, Kind kind,
                                                    const std::string& prefix, const std::string& root,
                                                    double startTime, std::string* failedPath) {
    const bool copy = kind == Kind::Copy;
    const std::string extension = copy ? "asr" : (mix_ ? "mix" : "mp3");
    const int32_t folderIndex = (mix_ && !copy) ? 0 : channelIndex_;
    const std::string fileRoot = copy ? BuildAsrRoot(root) : root;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        MediaFileNameBuilder builder;
        if (!builder.Set(prefix, fileRoot, extension, kStreamCodeAudio, folderIndex, NameTime(startTime, attempt),
                         0)) {
            LogError(plat::Format("ERROR: the name text '%s' cannot stand in a file name; no file is written",
                                  prefix.c_str()));
            return false;
        }
        const std::string path = builder.BuildFullPath();
        // Set on every attempt, so despite its name it also gives the caller the path of the file
        // that was opened.
        if (failedPath) *failedPath = path;
        // A copy is renamed to ".mp3" when closed; that name must be free too.
        if (copy && plat::fs::Exists(plat::path::ReplaceExtension(path, ".mp3"))) continue;
        int error = 0;
        switch (writer.Open(path, kReopenIntervalBytes, &error)) {
            case EncodedFileWriter::OpenResult::Opened:
                return true;
            case EncodedFileWriter::OpenResult::NameTaken:
                continue;
            case EncodedFileWriter::OpenResult::Failed:
                // Kept for ProcessAudioBuffer, which reports it as the cause of the loss when a
                // block finds no file. A copy's failure must not overwrite it, as losing a copy is
                // not losing the recording.
                if (!copy) openError_ = error;
                if (!copy && losing_) return false;  // reported when the loss began
                LogError(plat::Format("ERROR: cannot create '%s': %s", path.c_str(), std::strerror(error)));
                return false;
        }
    }
    LogError(plat::Format("ERROR: no free file name within %d ms of '%s'", kNameAttempts,
                          failedPath ? failedPath->c_str() : ""));
    return false;
}

// Retries are paced by block time, not by a timer. After a try at 100.0, a block at 101.9 waits
// and one at 102.0 tries. A block time earlier than the last try also counts as due; otherwise a
// clock set back would hold off retries until it caught up.
bool VirtualRecorder_AudioChannel::NewFileDueLocked(double blockTime) const {
    return !channelFile_.HoldsFile() && recording_ &&
           (openNow_ || blockTime - lastOpenAttempt_ >= kOpenRetrySeconds || blockTime < lastOpenAttempt_);
}

bool VirtualRecorder_AudioChannel::NewFileDue(double blockTime) {
    plat::MutexLock lock(mutex_);
    return NewFileDueLocked(blockTime);
}

// The flag lasts until the next open attempt clears it, and has no effect while nothing is being
// recorded.
void VirtualRecorder_AudioChannel::TryNewFileNow() {
    plat::MutexLock lock(mutex_);
    if (!channelFile_.HoldsFile()) openNow_ = true;
}

bool VirtualRecorder_AudioChannel::OpenRecordingFileLocked(double startTime) {
    // Noted before the outcome is known, so a failed attempt also starts a new waiting period.
    lastOpenAttempt_ = startTime;
    openNow_ = false;
    channelFile_.Close();
    std::string path;
    const bool opened = OpenUniqueLocked(channelFile_, Kind::Channel, prefix_, root_, startTime, &path);
    fileError_ = !opened;
    if (opened)
        LogDiagnostic(plat::Format("ResetRecordingFile called, EncodedFileWriter object opened file '%s'",
                                   path.c_str()));
    else if (!losing_)  // once per run of failures, not at every retry
        LogError(plat::Format("ERROR: ResetRecordingFile called, EncodedFileWriter object could not open file '%s'",
                              path.c_str()));
    return opened;
}

bool VirtualRecorder_AudioChannel::OpenAsrCopyLocked(const std::string& prefix, const std::string& root,
                                                     double startTime) {
    if (mix_) return false;
    // Both the old and the new copy use the one writer, so the old one is finished and renamed
    // first. If the open then fails, the channel is left with no copy.
    CloseAsrCopyLocked();
    std::string path;
    // Reported once per run of failures: a loud block tries again every 0.1 s.
    const bool opened = OpenUniqueLocked(asrCopy_, Kind::Copy, prefix, root, startTime, &path);
    if (opened) asrErrorReported_ = false;
    else if (!asrErrorReported_) {
        asrErrorReported_ = true;
        LogError(plat::Format("ERROR: speech-recognition copy '%s' could not be created", path.c_str()));
    }
    return opened;
}

void VirtualRecorder_AudioChannel::CloseAsrCopyLocked() {
    if (!asrCopy_.HoldsFile()) return;
    const std::string path = asrCopy_.GetPath();
    // Marked as being written until it carries its final name: a seal never
    // takes the ".asr" for a copy left over while it is being renamed.
    const plat::fs::WritingLock mark = asrCopy_.CloseKeepingMark();
    RenameAsrToMp3(path);
}

bool VirtualRecorder_AudioChannel::ResetRecordingFile(const std::string& prefix, const std::string& root,
                                                      double startTime) {
    plat::MutexLock lock(mutex_);
    // Set before the open, so that a failed first attempt still leaves the channel retrying from
    // ProcessAudioBuffer.
    recording_ = true;
    prefix_ = prefix;
    root_ = root;
    // Cleared before the open, because OpenUniqueLocked and OpenRecordingFileLocked keep quiet
    // during a loss; a failure at the start of a new recording has to be logged.
    losing_ = false;
    const bool opened = OpenRecordingFileLocked(startTime);
    if (!mix_) OpenAsrCopyLocked(prefix, root, startTime);
    return opened;
}

bool VirtualRecorder_AudioChannel::ResetAsrCopy(const std::string& prefix, const std::string& root,
                                                double startTime) {
    plat::MutexLock lock(mutex_);
    return OpenAsrCopyLocked(prefix, root, startTime);
}

bool VirtualRecorder_AudioChannel::ProcessAudioBuffer(const uint8_t* bytes, int32_t count, double blockTime,
                                                      int32_t* written) {
    plat::MutexLock lock(mutex_);
    // Counts bytes of the channel file only; what goes into the copy is never added.
    if (written) *written = 0;
    bool result = false;
    if (NewFileDueLocked(blockTime)) {
        // Named with this block's time: the file holds audio from here on,
        // so a gap in the audio is a gap between the names' times.
        OpenRecordingFileLocked(blockTime);
    }
    if (channelFile_.HoldsFile()) {
        int32_t done = 0;
        int error = 0;
        result = channelFile_.Write(bytes, count, &done, &error);
        if (written) *written = done;
        // A loss ends with a successful write, not with a successful open. If a write fails at
        // 100.0 and the new file opened at 102.0 takes its block, the log gives 100.0 to 102.0 as
        // lost.
        if (result) {
            if (losing_)
                Log(plat::Format("Audio is written again from %.3f into '%s' (virtual channel %d); audio from %.3f "
                                 "to %.3f is lost",
                                 blockTime, channelFile_.GetPath().c_str(), channelIndex_, lossStart_, blockTime));
            losing_ = false;
        } else if (!losing_) {
            LogError(plat::Format("ERROR: writing '%s' failed: %s; audio from %.3f on is lost until a new file can "
                                  "be written, virtual channel = %d",
                                  channelFile_.GetPath().c_str(), std::strerror(error), blockTime, channelIndex_));
        }
        if (!result) {
            // The file ends on the last whole frame. It is not written again:
            // the audio after the gap goes into a new file named by its time.
            if (channelFile_.CloseAndRemoveIfEmpty())
                Log(plat::Format("The empty file of virtual channel %d was removed", channelIndex_));
            // Makes the next try wait kOpenRetrySeconds from the failing block, even if the file
            // had been opened long before.
            lastOpenAttempt_ = blockTime;
            BeginLossLocked(blockTime, error);
        }
        fileError_ = !result;
    } else if (recording_) {
        fileError_ = true;
        BeginLossLocked(blockTime, openError_);
    } else {
        LogError(plat::Format("ERROR: 'VirtualRecorder_AudioChannel::ProcessAudioBuffer' - File writer object not open! virtual channel = %d",
                              channelIndex_));
    }
    // Independent of the channel file, so speech is still copied while the recording itself is
    // being lost. With a copy held, its result replaces the channel file's as the return value;
    // the channel's own failure remains visible through HasFileError and GetLoss.
    if (!mix_ && asrCopy_.HoldsFile()) {
        int32_t copied = 0;
        result = asrCopy_.Write(bytes, count, &copied);
        if (result) {
            copyWriteErrorReported_ = false;
        } else {
            // The copy ends whole; the next loud block starts another. Told
            // once per run of failures, as a loud block tries every 0.1 s.
            if (!copyWriteErrorReported_)
                LogError(plat::Format("ERROR: writing the speech-recognition copy '%s' failed; it is closed, "
                                      "virtual channel = %d",
                                      asrCopy_.GetPath().c_str(), channelIndex_));
            copyWriteErrorReported_ = true;
            // A copy that received no bytes is not passed to the rename, so it does not end up as
            // an empty ".mp3".
            if (asrCopy_.GetTotalBytes() == 0) asrCopy_.CloseAndRemoveIfEmpty();
            else CloseAsrCopyLocked();
        }
    }
    return result;
}

void VirtualRecorder_AudioChannel::BeginLossLocked(double blockTime, int error) {
    // Later failures in the same run keep the first block's time and error, so the reported loss
    // covers the whole gap.
    if (losing_) return;
    losing_ = true;
    lossStart_ = blockTime;
    lossError_ = error;
}

// Either pointer may be null. Outside a loss both values are set to zero.
bool VirtualRecorder_AudioChannel::GetLoss(double* since, int* error) {
    plat::MutexLock lock(mutex_);
    if (since) *since = losing_ ? lossStart_ : 0.0;
    if (error) *error = losing_ ? lossError_ : 0;
    return losing_;
}

bool VirtualRecorder_AudioChannel::ResumeInNewFile(double resumeTime) {
    plat::MutexLock lock(mutex_);
    if (!recording_) return false;
    // A copy is restarted only if one was being written, so resuming does not start one during
    // silence. The result speaks for the channel file alone.
    const bool copying = asrCopy_.HoldsFile();
    const bool opened = OpenRecordingFileLocked(resumeTime);
    if (copying) OpenAsrCopyLocked(prefix_, root_, resumeTime);
    return opened;
}

void VirtualRecorder_AudioChannel::CloseRecordingFile() {
    plat::MutexLock lock(mutex_);
    // Stops the retries: from here on NewFileDueLocked is false until the next ResetRecordingFile.
    recording_ = false;
    fileError_ = false;
    losing_ = false;
    channelFile_.Close();
    CloseAsrCopyLocked();
}

void VirtualRecorder_AudioChannel::CloseAsrCopy() {
    plat::MutexLock lock(mutex_);
    CloseAsrCopyLocked();
}

bool VirtualRecorder_AudioChannel::RenameAsrToMp3(const std::string& path) {
    const std::string target = plat::path::ReplaceExtension(path, ".mp3");
    // An existing target is not overwritten; the move fails and the audio stays under its ".asr"
    // name.
    if (plat::fs::MoveNoReplace(path, target)) return true;
    LogError(plat::Format("ERROR: cannot rename '%s' to '%s'", path.c_str(), target.c_str()));
    return false;
}

bool VirtualRecorder_AudioChannel::IsFileOpen() {
    plat::MutexLock lock(mutex_);
    return channelFile_.IsOpen();
}

bool VirtualRecorder_AudioChannel::IsRecording() {
    plat::MutexLock lock(mutex_);
    return recording_;
}

bool VirtualRecorder_AudioChannel::HasFileError() {
    plat::MutexLock lock(mutex_);
    return fileError_;
}

bool VirtualRecorder_AudioChannel::IsAsrCopyOpen() {
    plat::MutexLock lock(mutex_);
    return asrCopy_.HoldsFile();
}

std::string VirtualRecorder_AudioChannel::GetRecordingFilePath() {
    plat::MutexLock lock(mutex_);
    return channelFile_.GetPath();
}

std::string VirtualRecorder_AudioChannel::GetAsrCopyPath() {
    plat::MutexLock lock(mutex_);
    return asrCopy_.GetPath();
}

void VirtualRecorder_AudioChannel::UpdateVoiceActivity(int32_t level) {
    // The threshold itself counts as loud: with kVoiceThreshold at 20, level 20 is loud and 19 is
    // quiet.
    if (level >= kVoiceThreshold) ++loudCount_;
    else ++quietCount_;
}

// Each call below takes the lock for itself, so the encoder thread may write a block between the
// check and the open or close.
void VirtualRecorder_AudioChannel::ProcessVoiceActivity(int32_t level, const std::string& prefix,
                                                        const std::string& root, double blockTime) {
    if (mix_) return;
    UpdateVoiceActivity(level);
    // Levels 25, 5, 5, 5, 5, 5 open a copy at the first block and close it at the sixth, when
    // quietCount_ reaches 5.
    if (quietCount_ >= kQuietBlocksToClose && IsAsrCopyOpen()) {
        CloseAsrCopy();
        loudCount_ = 0;
        quietCount_ = 0;
    }
    if (loudCount_ >= 1) {
        loudCount_ = 0;
        // Resetting here on each loud block is what makes the quiet blocks count as a row. It
        // happens whether or not the open succeeds, and a failed open is tried again at the next
        // loud block because no copy is held.
        quietCount_ = 0;
        if (!IsAsrCopyOpen()) ResetAsrCopy(prefix, root, blockTime);
    }
}
