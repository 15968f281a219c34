#pragma once
#include <cstdint>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "platform/sync/mutex.h"
#include "recorder/engine/EncodedFileWriter.h"
#include "recorder/engine/SimpleBuffer.h"

class ChxVirtualChannel;

// One virtual channel of a recorder: its mixed block, its channel MP3 file for
// the recording, and the speech-recognition copies beside it, one per stretch
// of speech ("*.asr" while written, renamed "*.mp3" when complete). The mix
// channel writes a ".mix" file in folder 000 and keeps no copies.
//
// A write that fails (a full disk) is cut back to the last whole frame and
// the file closed; the channel reports the loss and, every few seconds of
// audio, tries a new file named by the time of its first block.
//
// Files are created exclusively: when a name is taken (another recorder of the
// same job started in the same millisecond) the start time in the name moves
// on by 1 ms. A channel file that cannot be created is reported and tried
// again every few seconds of audio while the recording lasts; the copy is
// tried again at the next loud block.
//
// The channel's lock serialises the encoder thread (writes), the capture
// thread (voice activity) and the window thread (start and stop).
class VirtualRecorder_AudioChannel : public IAmLoggable {
public:
    static constexpr int32_t kVoiceThreshold = 20;
    static constexpr int32_t kQuietBlocksToClose = 5;
    static constexpr int32_t kReopenIntervalBytes = 16000;
    static constexpr double kOpenRetrySeconds = 2.0;
    static constexpr int32_t kStreamCodeAudio = 102;

    VirtualRecorder_AudioChannel(int32_t channelIndex, const ChxVirtualChannel* channelRecord, bool mix);
    ~VirtualRecorder_AudioChannel() override;

    bool InitializeAudioBuffer(int32_t bytes, int32_t sampleRate, int16_t bitsPerSample);

    // Starts the recording's channel file (and, unless mix, a new copy) named
    // with startTime. False when the channel file could not be created; the
    // channel then keeps trying while the recording lasts.
    bool ResetRecordingFile(const std::string& prefix, const std::string& root, double startTime);
    // Closes an open copy (renaming it) and starts a new one named with
    // startTime. Nothing for the mix channel.
    bool ResetAsrCopy(const std::string& prefix, const std::string& root, double startTime);
    // Writes one encoded block, starting at blockTime, to the channel file and
    // the open copy. True when the last write wrote every byte.
    bool ProcessAudioBuffer(const uint8_t* bytes, int32_t count, double blockTime, int32_t* written);
    // Ends the recording: closes the channel file and the copy (renamed).
    void CloseRecordingFile();
    // Closes and renames the copy when one is open.
    void CloseAsrCopy();
    // Gives the ".asr" file at path its ".mp3" name; false (file left) on failure.
    bool RenameAsrToMp3(const std::string& path);
    // A channel file is open for writing now.
    bool IsFileOpen();
    // Between ResetRecordingFile and CloseRecordingFile.
    bool IsRecording();
    // The channel file could not be created or written since the last success.
    bool HasFileError();
    // True while the recording's audio is being lost: since the block of time
    // *since no block reached a file (errno of the failure in *error). A
    // write that fails leaves the file ending on its last whole frame and
    // closed; the channel goes on in a new file, named by the time of the
    // first block written again, once one can be created and written.
    bool GetLoss(double* since, int* error);
    // Ends the channel file (and a copy being written) where the audio before
    // a gap ends and goes on in a new one named by resumeTime: the way a
    // channel goes on after any gap, a failed write's included.
    bool ResumeInNewFile(double resumeTime);
    // While the channel has no file: whether it tries a new one at the block
    // of blockTime (every kOpenRetrySeconds of audio since the last try).
    bool NewFileDue(double blockTime);
    // A channel without a file tries a new one at the next block, whenever
    // its last try was.
    void TryNewFileNow();
    bool IsAsrCopyOpen();

    // Counts the block as loud (level >= threshold) or quiet.
    void UpdateVoiceActivity(int32_t level);
    // The voice-activated switching of copies for one block while recording:
    // five quiet blocks in a row close the copy; a loud block starts one when
    // none is open, named with blockTime. Nothing for the mix channel.
    void ProcessVoiceActivity(int32_t level, const std::string& prefix, const std::string& root,
                              double blockTime);

    // The copy tree of a recordings root: the root's parent folder + "asr"
    // (".../Hearing7/Recordings/" gives ".../Hearing7/asr/"); case kept.
    static std::string BuildAsrRoot(const std::string& recordingsRoot);

    int32_t GetIndex() const { return channelIndex_; }
    bool IsMixChannel() const { return mix_; }
    SimpleBuffer& GetBuffer() { return buffer_; }
    const ChxVirtualChannel* GetChannelRecord() const { return channelRecord_; }
    int32_t GetLoudCount() const { return loudCount_; }
    int32_t GetQuietCount() const { return quietCount_; }
    std::string GetRecordingFilePath();
    std::string GetAsrCopyPath();

private:
    enum class Kind { Channel, Copy };
    bool OpenRecordingFileLocked(double startTime);
    bool OpenAsrCopyLocked(const std::string& prefix, const std::string& root, double startTime);
    void CloseAsrCopyLocked();
    void BeginLossLocked(double blockTime, int error);
    bool NewFileDueLocked(double blockTime) const;
    // Creates a file under the first free name from startTime on.
    bool OpenUniqueLocked(EncodedFileWriter& writer, Kind kind, const std::string& prefix,
                          const std::string& root, double startTime, std::string* failedPath);

    const int32_t channelIndex_;
    const ChxVirtualChannel* const channelRecord_;
    const bool mix_;
    int32_t loudCount_ = 0;
    int32_t quietCount_ = 0;
    SimpleBuffer buffer_;

    plat::Mutex mutex_;
    EncodedFileWriter channelFile_;
    EncodedFileWriter asrCopy_;
    bool recording_ = false;
    std::string prefix_;
    std::string root_;
    double lastOpenAttempt_ = 0.0;
    bool openNow_ = false;
    bool fileError_ = false;
    bool asrErrorReported_ = false;
    bool copyWriteErrorReported_ = false;
    // Audio lost since lossStart_ (the failing block's start time).
    bool losing_ = false;
    double lossStart_ = 0.0;
    int lossError_ = 0;
    int openError_ = 0;
};
