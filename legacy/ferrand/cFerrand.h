#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/chxWnd.h"
#include "platform/messages/message.h"

class CWavePlaybackHandler;
class CWaveBufferQueue;
class MpegAudioCompressor;
namespace ferrand {
class FerrandWindow;
struct ChannelSlot;
}  // namespace ferrand
namespace gavinor {
class CAudioConverter;
struct WaveFormatEx;
}  // namespace gavinor

// One channel of the player: its index, volume (50 at creation) and mute.
class cAudioChannel {
public:
    explicit cAudioChannel(int index) : index_(index) {}
    virtual ~cAudioChannel();
    int GetIndex() const { return index_; }
    int GetVolume() const { return volume_; }
    void SetVolume(int volume) { volume_ = volume; }
    bool IsMuted() const { return muted_; }
    void SetMuted(bool muted) { muted_ = muted; }

private:
    int index_;
    int volume_ = 50;
    bool muted_ = false;
};

// Plays serialized chunks (one block per channel holding the same stretch of
// time, as the playback manager makes them): each block is decoded (PCM as
// it stands, MP3 through the media library's decoder, wave-wrapped codecs
// through the format table's converter), scaled by its channel's volume and
// mute, mixed into one 16-bit mono stream and played on the default output;
// a level per channel is posted to the owner every 30 samples.
//
// Messages to the owner: kNeedData (wParam the player) when output runs low,
// kLevel (wParam channel, lParam level), kNoMemory (wParam bytes). The
// player's own window (a message target on the thread that constructs it:
// the Qt backend on a Qt thread, else a plain queue emptied by
// DispatchMessages) takes the devices' notices. Chunks may be fed from
// another thread than the window's: with PCM input, PlaySerializedChunks
// waits for a ring buffer that is still playing, so a GUI thread should not
// feed.
class cFerrand : public chxWnd {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr uint32_t kNeedData = 1624;
    static constexpr uint32_t kLevel = 1625;
    static constexpr uint32_t kNoMemory = 1626;
    static constexpr int kPcmMixBytes = 50000;
    static constexpr int kLevelWindow = 30;

    explicit cFerrand(plat::msg::TargetId owner);
    ~cFerrand() override;

    // Picks the decode mode from the input format index (wave-wrapped codecs
    // 2, below 100 PCM 0, else MP3 1), creates the output handler (closing
    // one left from before) and the channels. False for a channel count
    // outside 0..16 or a chunk size below 1.
    bool Init(int inputFormat, int outputFormat, int channelCount, int chunkSize, int minimumBufferCount);
    bool IsInitialized() const;
    int GetInputFormat() const;
    int GetOutputFormat() const;
    int GetEncoderAdjustedChunkSize() const;
    int GetMinimumBufferCount() const;
    void SetMinimumBufferCount(int n);
    int GetDecodeMode() const;
    static const gavinor::WaveFormatEx* GetPCMFormatFromTypeIndex(int index);
    static bool IsWAVFormat(int index);
    int GetPlayBufferSize() const;
    int GetQueuedCount() const;
    // The ALSA device the next Init opens ("default" at construction).
    void SetOutputDevice(const std::string& name);

    // Channels 0..n-1 afresh (volume 50, not muted) with their buffers;
    // false for n outside 0..16.
    bool SetChannelCount(int n);
    void AddAudioChannel(cAudioChannel* channel);
    cAudioChannel* GetAudioChannel(int index);
    int GetChannelCount() const;
    void RemoveAllAudioChannels();
    void SetChannelVolume(int index, int volume);
    int GetChannelVolume(int index) const;
    void MuteChannel(int index);
    void UnmuteChannel(int index);
    // Stored and reported only; the mix does not apply them.
    void SetMasterVolume(int volume);
    int GetMasterVolume() const;
    void MuteMaster();
    void UnmuteMaster();
    bool IsMasterMuted() const;

    bool PlaySerializedChunks(const uint8_t* buffer, int length);
    bool PlayChunk(const uint8_t* buffer, int length);
    // Decodes and mixes MP3 blocks like playing them, into destination; the
    // mixed bytes, 0 when nothing decoded or it does not fit.
    int DemuxMP3TOPCM(const uint8_t* source, int sourceLength, uint8_t* destination, int capacity);
    void Pause();
    void Resume();
    void Clear();
    void ResetData();
    void Stop();

    plat::msg::TargetId GetWindow() const;
    // Handles the window's waiting messages when it is a plain queue, first
    // waiting up to timeoutMs for one; how many. 0 for a Qt window.
    int DispatchMessages(int timeoutMs);

protected:
    static void Mix16(const int16_t* a, const int16_t* b, int16_t* out, int bytes);
    static void Mix16X2(const int16_t* a, const int16_t* b, int16_t* out, int bytes);
    void Mix16XN(const int16_t* const* inputs, int count, int16_t* out, int bytes);
    static int CalculateSoundEnergy(const int16_t* samples, int bytes);
    void QueueEnergy(int channel, const int16_t* samples, int bytes);
    void QueueLevel(int channel, int level);
    // The gain factor (hundredths) of a volume.
    static int GainOfVolume(int volume);

    void OnWavePlayDone(uint64_t serial, uint64_t finished);
    void OnWaveNoMemory(int bytes);
    void OnWaveResetCompleted();

private:
    void OnWindowMessage(uint32_t id, plat::msg::WParam wParam, plat::msg::LParam lParam);
    bool SetChannelCountLocked(int n);
    bool DemuxPlaybackMP3TOPCM(const uint8_t* buffer, int length);
    bool DemuxPlaybackWAVTOPCM(const uint8_t* buffer, int length);
    bool DemuxPlaybackPCM(const uint8_t* buffer, int length);
    // Decodes every channel's block into its decoded buffer; the mix length.
    int DecodeMP3Blocks(const uint8_t* buffer, int length);
    int DecodeWAVBlocks(const uint8_t* buffer, int length);
    // Mixes every channel's decoded samples (mixLength bytes) into out.
    void MixDecodedLocked(int mixLength, uint8_t* out);
    bool PlayChunkLocked(std::unique_lock<std::mutex>& lock, const uint8_t* buffer, int length);
    void CloseHandlers();

    const plat::msg::TargetId owner_;
    std::string device_ = "default";
    // Serialises the feeding calls (decode, mix, play); held before lock_.
    mutable std::mutex feed_;
    // Guards the state below against the window's thread.
    mutable std::mutex lock_;
    int minimumBufferCount_ = 0;
    bool initialized_ = false;
    bool masterMuted_ = false;
    int masterVolume_ = 0;
    std::shared_ptr<CWavePlaybackHandler> pcmHandler_;
    std::shared_ptr<CWaveBufferQueue> queueHandler_;
    int inputFormat_ = 0;
    int outputFormat_ = 0;
    int adjustedChunkSize_ = 0;
    int chunkSize_ = 0;
    int decodeMode_ = 0;
    std::vector<std::unique_ptr<cAudioChannel>> channels_;
    std::vector<uint8_t> mix_;
    std::vector<uint8_t> pcmMix_;
    std::vector<std::unique_ptr<ferrand::ChannelSlot>> slots_;
    std::vector<std::unique_ptr<MpegAudioCompressor>> decoders_;
    // Each channel's scaled samples since its last level.
    std::vector<int16_t> meterWindows_[kMaxChannels];
    std::unique_ptr<ferrand::FerrandWindow> window_;
};
