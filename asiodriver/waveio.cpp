/*
 * Captures 16-bit stereo from an ALSA PCM and hands it on as separate left and right mono chunks.
 * Create only probes the format; Open configures the PCM, and Start launches a thread that gathers
 * whole blocks. Each full block passes through CWavNotify into the device's FIFOs, after which the
 * owner is asked to assemble packets if the device is in a run. The FIFOs have their own mutex,
 * while recording_ and inRun_ are atomics shared between the capture thread and its controllers.
 * The thread must be joined before the PCM is dropped or closed.
 */
#include "asiodriver/waveio.h"

#include <alsa/asoundlib.h>
#include <cerrno>

#include "asiodriver/asio_sample.h"
#include "asiodriver/debug_out.h"
#include "asiodriver/priority_class.h"
#include "platform/fmt/c_format.h"

namespace tessaly {
namespace {

// Wave-input result codes for the sound system's errors.
int WaveError(int alsaError) {
    // ALSA returns negated errno values, so -EBUSY becomes 4. An unlisted error is returned still
    // negative, which GetErrorText prints as an unknown error with its number.
    switch (-alsaError) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return 2;   // bad device id
        case EBUSY: return 4;   // already allocated
        case EBADFD: return 5;  // invalid handle
        case ENOMEM: return 7;
        case ENOSYS: return 8;
        case EINVAL: return 32;  // format
        default: return alsaError;
    }
}

// Opens the PCM for capture without blocking and sets 16-bit stereo at rate.
// With periodFrames 0 only checks that the format is accepted.
int OpenPcm(const std::string& name, int rate, snd_pcm_uframes_t periodFrames, int periods, snd_pcm_t** out) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode keeps an open from waiting on a busy device and lets reads return early,
    // so the capture loop can notice a stop request.
    int rc = ::snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) return rc;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    rc = ::snd_pcm_hw_params_any(pcm, hw);
    // From here each step runs only if the previous one succeeded, so rc keeps the first failure
    // for the single cleanup path below.
    if (rc >= 0) rc = ::snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0) rc = ::snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    if (rc >= 0) rc = ::snd_pcm_hw_params_set_channels(pcm, hw, 2);
    // The final 0 demands exactly this rate; a device that cannot run at it fails here instead of
    // settling on a neighbouring one.
    if (rc >= 0) rc = ::snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(rate), 0);
    if (rc >= 0 && periodFrames > 0) {
        snd_pcm_uframes_t period = periodFrames;
        int dir = 0;
        // The device may choose a nearby period or buffer size. That does not alter the block
        // size, because CaptureLoop fills its own buffer regardless of the period.
        rc = ::snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
        snd_pcm_uframes_t buffer = periodFrames * static_cast<snd_pcm_uframes_t>(periods);
        if (rc >= 0) rc = ::snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
        if (rc >= 0) rc = ::snd_pcm_hw_params(pcm, hw);
    }
    // A format check ends here with the PCM closed and out untouched, which is why Create may pass
    // a null out.
    if (rc < 0 || periodFrames == 0) {
        ::snd_pcm_close(pcm);
        return rc < 0 ? rc : 0;
    }
    *out = pcm;
    return 0;
}

}  // namespace

void SplitStereo(const uint8_t* frames, size_t bytes, Chunk* left, Chunk* right) {
    // Whole frames only: 10 bytes hold 2 frames, so each chunk gets 4 bytes and the last 2 are
    // ignored.
    size_t count = bytes / 4;
    left->resize(count * 2);
    right->resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        (*left)[2 * i] = frames[4 * i];
        (*left)[2 * i + 1] = frames[4 * i + 1];
        (*right)[2 * i] = frames[4 * i + 2];
        (*right)[2 * i + 1] = frames[4 * i + 3];
    }
}

void CWavNotify::OnWIM_Data(const uint8_t* data, size_t bytesRecorded) {
    // Empty packets are counted too, since this precedes the length test.
    ++packetCount_;
    // The flag detects overlapping calls and reports them; it does not hold the second call back.
    if (reentrant_.exchange(true)) {
        DebugOut(kTraceFailure, "CWavNotify::OnWIM_Data() WARNING Reentrant Flag is SET!!!! m_nInputDeviceIndex %d\r\n",
                 deviceIndex_);
    }
    if (bytesRecorded == 0) {
        DebugOut(kTraceEmptyBuffers, "CWavNotify::OnWIM_Data() Empty packet. m_nInputDeviceIndex %d\r\n", deviceIndex_);
        reentrant_ = false;
        return;
    }
    Chunk left;
    Chunk right;
    SplitStereo(data, bytesRecorded, &left, &right);
    // The chunks must be queued before the owner assembles, or it would not find the block that
    // has just arrived.
    device_->AppendChunks(std::move(left), std::move(right));
    // Outside a run the chunks still queue up, but no assembly is triggered from this device.
    if (device_->InRun()) device_->Owner()->AssemblePackets();
    reentrant_ = false;
}

CWaveio::CWaveio(AsioSample* owner, const WaveInDevice& device) : owner_(owner), device_(device) {}

CWaveio::~CWaveio() {
    // Stop joins the capture thread, which uses this object's members, before any of them are
    // destroyed.
    Stop();
    Close();
}

std::string CWaveio::GetErrorText(int code) {
    // Texts follow the wave-input numbering; codes 6, 12 and 34 are known here although WaveError
    // does not produce them.
    switch (code) {
        case 2: return "Bad device id";
        case 4: return "Resource is already allocated";
        case 5: return "Invalid device handle";
        case 6: return "No driver installed";
        case 7: return "Out of memory";
        case 8: return "Function is not supported";
        case 12: return "Device in use by another thread";
        case 32: return "No wave device supports format";
        case 34: return "Header not prepared";
        default: return plat::Format("Unknown error '%d'", code);
    }
}

int CWaveio::Create(int deviceId, int deviceCount, int deviceIndex, int rate) {
    // Valid ids run from 0 to deviceCount - 1, so with two devices 2 is refused before any member
    // changes.
    if (deviceId < 0 || deviceId >= deviceCount) {
        DebugOut(kTraceFailure, "Device with ID %d is not installed.\r\n", deviceId);
        return -2;
    }
    deviceId_ = deviceId;
    // The id identifies the device in traces, while the index decides which packet slots its
    // chunks go to.
    deviceIndex_ = deviceIndex;
    rate_ = rate;
    notify_.SetDeviceIndex(deviceIndex);
    int rc = OpenPcm(device_.pcmName, rate, 0, 0, nullptr);
    if (rc < 0) {
        int code = WaveError(rc);
        DebugOut(kTraceFailure, "CWaveio::Create() DeviceID %d refuses the format. EC(%d) '%s'\r\n", deviceId, code,
                 GetErrorText(code).c_str());
        return -5;
    }
    DebugOut(kTraceOperations, "CWaveio::Create() DeviceID %d, DeviceIndex %d, DeviceName '%s'\r\n", deviceId,
             deviceIndex, device_.productName.c_str());
    return 0;
}

int CWaveio::Open(int blockSize, int rate, int bufferCount) {
    if (pcm_ != nullptr) Close();
    blockSize_ = blockSize;
    rate_ = rate;
    bufferCount_ = bufferCount;
    // Chunks left from an earlier session may have another block size or rate, so they must not
    // mix with new ones.
    ClearFifos();
    int rc = OpenPcm(device_.pcmName, rate, static_cast<snd_pcm_uframes_t>(blockSize), bufferCount, &pcm_);
    if (rc < 0) {
        pcm_ = nullptr;
        int code = WaveError(rc);
        DebugOut(kTraceFailure,
                 "CWaveio::Open() Could not open the input DeviceID %d for recording. EC(%d) '%s'\r\n", deviceId_,
                 code, GetErrorText(code).c_str());
        return -1;
    }
    // A frame is two 16-bit samples, or 4 bytes, so a block of 512 frames needs 2048 bytes.
    bufferBytes_ = 4 * static_cast<size_t>(blockSize);
    SendDriverSynch();
    DebugOut(kTraceOperations,
             "CWaveio::Open() Open succeeded for DeviceID %d, SampleBlockSize %d, SampleRate %d, BufferCount %d\r\n",
             deviceId_, blockSize, rate, bufferCount);
    return 0;
}

int CWaveio::Start() {
    if (pcm_ == nullptr) return -1;
    // Dropping the stream in Stop leaves it unprepared, so preparing here is what allows a restart
    // without reopening.
    int rc = ::snd_pcm_prepare(pcm_);
    if (rc >= 0) rc = ::snd_pcm_start(pcm_);
    if (rc < 0) {
        DebugOut(kTraceFailure, "Error starting wave record.\r\n");
        // Leaving the run stops packets from waiting for a device that will deliver nothing.
        inRun_ = false;
        Close();
        return -1;
    }
    // Set before the thread starts, because CaptureLoop exits at once if it finds the flag clear.
    recording_ = true;
    if (!captureThread_.Start("TessalyCapture", [this] { CaptureLoop(); })) {
        recording_ = false;
        inRun_ = false;
        DebugOut(kTraceFailure, "Error adding buffer.\r\n");
        Close();
        return -3;
    }
    DebugOut(kTraceOperations, "CWaveio::Start() Recording started for DeviceID %d\r\n", deviceId_);
    return 0;
}

int CWaveio::SendDriverSynch() {
    if (pcm_ == nullptr) return 0;
    DebugOut(kTraceOperations, "CWaveio::SendDriverSynch() Synchronization message succeeded for DeviceID %d\r\n",
             deviceId_);
    return 0;
}

void CWaveio::Stop() {
    inRun_ = false;
    // The old value tells whether capture was still active, so a loop that ended by itself gets no
    // trace of a normal stop.
    bool wasRecording = recording_.exchange(false);
    // The capture thread is the only user of the PCM while it runs; it ends
    // within one wait once recording is cleared.
    captureThread_.Join();
    if (pcm_ == nullptr) return;
    // Drop discards pending samples but keeps the PCM open; chunks already queued stay until Close
    // or the next Open.
    int rc = ::snd_pcm_drop(pcm_);
    if (rc < 0) {
        int code = WaveError(rc);
        DebugOut(kTraceFailure, "CWaveio::Stop() Error in waveInReset. EC(%d) '%s'\r\n", code, GetErrorText(code).c_str());
    } else if (wasRecording) {
        DebugOut(kTraceOperations, "CWaveio::Stop() Recording stopped for DeviceID %d, PacketCount %d\r\n", deviceId_,
                 notify_.PacketCount());
    }
}

void CWaveio::Close() {
    if (pcm_ != nullptr) {
        // Close can be reached without Stop, so it ends the thread itself before the handle is
        // freed. With no PCM open, only the FIFOs are cleared.
        recording_ = false;
        captureThread_.Join();
        int rc = ::snd_pcm_close(pcm_);
        if (rc < 0) {
            int code = WaveError(rc);
            DebugOut(kTraceFailure, "%s\r\nError closing input device.\r\n", GetErrorText(code).c_str());
        } else {
            DebugOut(kTraceOperations, "CWaveio::Close() Recording closed for DeviceID %d\r\n", deviceId_);
        }
        pcm_ = nullptr;
    }
    ClearFifos();
}

void CWaveio::CaptureLoop() {
    plat::SetCurrentThreadPriority(plat::ThreadPriority::Highest);
    ApplyPriorityClassToCurrentThread();
    std::vector<uint8_t> buffer(bufferBytes_);
    const size_t frameBytes = 4;
    size_t filled = 0;
    while (recording_.load()) {
        // The 50 ms limit bounds how long a silent device can delay the check of recording_, and
        // so the join in Stop.
        int ready = ::snd_pcm_wait(pcm_, 50);
        if (!recording_.load()) break;
        if (ready == 0) continue;
        // A failed wait takes the same route as a failed read, so both reach the recovery below.
        snd_pcm_sframes_t got = ready < 0 ? ready
                                          : ::snd_pcm_readi(pcm_, buffer.data() + filled,
                                                            (bufferBytes_ - filled) / frameBytes);
        if (got == -EAGAIN) continue;
        if (got < 0) {
            // An overrun loses samples: say so, then carry on from now.
            DebugOut(kTraceFailure, "CWaveio::CaptureLoop() DeviceID %d read error '%s'\r\n", deviceId_,
                     ::snd_strerror(static_cast<int>(got)));
            // Recovering from an overrun leaves the stream prepared but not running. As the loop
            // waits before it reads, it must be started explicitly or no data would arrive.
            if (::snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0 || ::snd_pcm_start(pcm_) < 0) {
                DebugOut(kTraceFailure, "CWaveio::CaptureLoop() DeviceID %d stopped capturing\r\n", deviceId_);
                break;
            }
            continue;
        }
        filled += static_cast<size_t>(got) * frameBytes;
        // Short reads accumulate until the block is complete, so the notifier receives only full
        // blocks.
        if (filled == bufferBytes_) {
            notify_.OnWIM_Data(buffer.data(), filled);
            filled = 0;
        }
    }
    // A device that can no longer capture leaves the packets to the others.
    inRun_ = false;
    // The PCM stays open after a failure; only IsRecording changes, and Stop or Close still does
    // the cleanup.
    recording_ = false;
}

void CWaveio::AppendChunks(Chunk&& left, Chunk&& right) {
    std::lock_guard<std::mutex> lock(fifoMutex_);
    // Both sides are added under one lock, so a reader cannot see a left chunk without its right
    // partner.
    left_.push_back(std::move(left));
    right_.push_back(std::move(right));
}

size_t CWaveio::LeftCount() const {
    std::lock_guard<std::mutex> lock(fifoMutex_);
    return left_.size();
}

bool CWaveio::HasBothChannels() const {
    std::lock_guard<std::mutex> lock(fifoMutex_);
    return !left_.empty() && !right_.empty();
}

void CWaveio::TakeOldest(CWavePacket* packet) {
    std::lock_guard<std::mutex> lock(fifoMutex_);
    // Device 3 fills slots 6 and 7, left then right.
    int slot = deviceIndex_ * 2;
    if (!left_.empty()) {
        packet->slots[slot] = std::move(left_.front());
        // filled is set only for a side that had a chunk; an empty FIFO leaves its slot and flag
        // as the caller passed them.
        packet->filled[slot] = true;
        left_.pop_front();
    }
    if (!right_.empty()) {
        packet->slots[slot + 1] = std::move(right_.front());
        packet->filled[slot + 1] = true;
        right_.pop_front();
    }
}

void CWaveio::ClearFifos() {
    std::lock_guard<std::mutex> lock(fifoMutex_);
    left_.clear();
    right_.clear();
}

}  // namespace tessaly
