#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "recorder/engine/CaptureDevice.h"
#include "recorder/engine/WaveFileWriter.h"
#include "recorder/engine/WaveFormat.h"
#include "recorder/engine/capture/MessageSocketServer.h"
#include "recorder/engine/capture/StreamingAudioMessage.h"

// The capture device fed by a meeting application: it writes its call audio,
// up to eight named channels of 16-bit mono PCM at 32000 Hz, one message per
// block, into a local socket that the recorder listens on. The transport
// thread reads the messages, keeps the channel names, dates each message's
// samples by the device's stream clock (the application's pace: a burst of
// late messages keeps its times, a pause it never makes up is filled with
// silence and reported as a gap) and hands them to the data callback as
// they are placed, one block a message. Only programs of this user (or of one configured user) may
// connect; when the application disconnects, the device waits for it to
// connect again and the recording goes on. The socket may be there before
// capture starts (ListenNow: the recorder listens from its open, so that the
// application can connect before Record); what arrives before StartCapture
// is read and dropped, never dated later.
class StreamingCaptureDevice : public CaptureDevice, public CaptureDeviceKind<StreamingCaptureDevice> {
public:
    static constexpr int32_t kChannelCount = StreamingAudioMessage::kChannelCount;
    static constexpr int32_t kSamplingRate = 32000;
    // The socket's file name, in a folder of the recorder's own.
    static constexpr const char* kPipeName = "zoom_tamberlo";

    StreamingCaptureDevice();
    ~StreamingCaptureDevice() override;

    // Creates the instance when needed and initialises it. The window and the
    // format are the owner's and not used (the device's format is fixed).
    // status receives the steps; the result is the initialisation's.
    static bool OpenDeviceByName(void* mainWindow, const std::string& name, const WaveFormatEx& format,
                                 std::string* status = nullptr);
    // The name the application gave channel "0" to "7" (empty until named);
    // any other text, a person's name included, is returned as it is.
    static std::string GetChannelName(const std::string& text);

    // Settings read at StartCapture. The socket path: empty for
    // DefaultSocketPath(). The other user whose programs may connect: -1 for
    // none. The diagnostic dump: an 8-channel WAV file "somefile.wav" in
    // folder (empty: the log folder) of everything received.
    static void SetSocketPath(const std::string& path);
    static void SetAllowedPeerUid(int64_t uid);
    static void SetDiagnosticWaveDump(bool on, const std::string& folder = "");
    // $XDG_RUNTIME_DIR/tamberlo/zoom_tamberlo, or the data root's "run"
    // folder when there is no runtime folder.
    static std::string DefaultSocketPath();
    // The path the device listens at ("" when not listening).
    static std::string GetSocketPath();
    // Listens at the socket path now, before capture starts; true when it
    // listens (already or now), false with the reason. A later SetSocketPath
    // or SetAllowedPeerUid listens again with the new setting.
    static bool ListenNow(std::string* error = nullptr);

    static bool IsClientConnected();
    // Messages refused, and accepted (once their samples were placed or
    // held), since the device was created.
    static uint64_t GetDroppedMessageCount();
    static uint64_t GetAcceptedMessageCount();

    bool _initialize(const std::string& name);
    int32_t InputChannelCount() override { return kChannelCount; }
    bool Start() override;
    bool Stop() override;

private:
    // Under DeviceLock: sets the server up and serves on the transport
    // thread; StopListening ends that (the socket file goes).
    bool ListenLocked(std::string* error);
    void StopListening();
    void OnMessage(const uint8_t* bytes, int32_t count);
    // Transport thread, when no message came for kIdlePollMs.
    void OnIdle();
    static constexpr int kIdlePollMs = 50;
    void OnSocketEvent(MessageSocketServer::Event event, const std::string& text);
    void NoteDroppedMessage(const std::string& reason);
    // The message's channels (bytes each) into the diagnostic file.
    void DumpBlock(int32_t bytes);

    MessageSocketServer server_;
    plat::Thread thread_;
    std::atomic<bool> running_{false};    // capturing: messages become blocks
    std::atomic<bool> listening_{false};  // the socket is there
    std::string socketPath_;
    int64_t allowedUid_ = -1;
    StreamingAudioMessage reader_;  // transport thread only
    plat::Mutex namesMutex_;
    std::array<std::string, kChannelCount> names_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> accepted_{0};
    // One accepted message's channels, silence where it carried none
    // (transport thread, shaped at the start).
    std::vector<std::vector<uint8_t>> messageChannels_;
    std::vector<const uint8_t*> messagePointers_;
    bool inDropBurst_ = false;  // transport thread only
    uint64_t droppedAtStart_ = 0;  // the count when capture last started
    bool dumpOn_ = false;
    std::string dumpFolder_;
    WaveFileWriter dump_;
    std::vector<uint8_t> interleaved_;
};
