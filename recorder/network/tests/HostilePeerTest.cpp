// Hostile peers against the recorder's running network services on
// loopback: floods, lying lengths, slow and silent clients, a client that
// never reads, and a flood while a recording starts. Threads, descriptors
// and memory stay bounded, the services keep answering, and the recording's
// channel files open and have no gap. Every case is bounded in count and
// time.
//
// The flooding peer is a child process (forked before the case starts any
// thread) so that its descriptors are not the recorder's.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/engine/virtual/tests/RecorderRig.h"
#include "recorder/network/NetworkMessages.h"
#include "recorder/network/RecorderNetworkServices.h"
#include "recorder/network/tests/PacketClient.h"
#include "recorder/network/tests/TestConfigHost.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/thread_count.h"
#include "tools/testsupport/wait_until.h"

namespace {

using nettest::PacketClient;
namespace proto = RemoteConfigurationProtocol;

constexpr int kWaitMs = 240000;
constexpr int kSmallBuffer = 4096;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The flooding peer. Told the port and what to do through one pipe, it
// opens up to count connections (each given 5 s to be taken), sends each
// the given bytes and writes how many it opened to the other pipe; it
// holds every connection of every order until the first pipe closes. Only
// system calls: it runs in a child forked from a process that may have
// threads.
[[noreturn]] void Flood(int commandFd, int reportFd) {
    struct Order {
        uint16_t port;
        int32_t count;
        char bytes[64];
        int32_t length;
    } order{};
    // One order after another; the end of the pipe ends the child.
    while (read(commandFd, &order, sizeof order) == static_cast<ssize_t>(sizeof order)) {
        // Connections are made a batch at a time, all of a batch at once, so a
        // handshake the system drops and sends again costs the batch one wait,
        // not each connection. They are never closed: they stay open until the
        // child exits.
        constexpr int kBatch = 16;
        int32_t opened = 0;
        for (int32_t first = 0; first < order.count; first += kBatch) {
            pollfd batch[kBatch];
            int n = 0;
            for (int32_t i = first; i < order.count && n < kBatch; ++i) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0) break;
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(order.port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
                    close(fd);
                    continue;
                }
                batch[n++] = pollfd{fd, POLLOUT, 0};
            }
            // Each batch gets 5 s, time for the system's first resends.
            int pending = n;
            for (int round = 0; round < 50 && pending > 0; ++round) {
                if (poll(batch, static_cast<nfds_t>(n), 100) < 0) break;
                pending = 0;
                for (int k = 0; k < n; ++k) {
                    if (batch[k].fd < 0) continue;
                    if (batch[k].revents == 0) {
                        ++pending;
                        continue;
                    }
                    int error = 0;
                    socklen_t length = sizeof error;
                    if (getsockopt(batch[k].fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                        if (order.length > 0)
                            (void)!send(batch[k].fd, order.bytes, static_cast<size_t>(order.length), MSG_NOSIGNAL);
                        ++opened;
                    } else {
                        close(batch[k].fd);
                    }
                    batch[k].fd = -batch[k].fd - 1;  // done: poll skips negative descriptors
                }
            }
        }
        (void)!write(reportFd, &opened, sizeof opened);
    }
    _exit(0);
}

// A flooding child, started before the case makes threads of its own.
class Flooder {
public:
    Flooder() {
        int command[2], report[2];
        if (pipe(command) != 0 || pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(command[1]);
            close(report[0]);
            Flood(command[0], report[1]);
        }
        close(command[0]);
        close(report[1]);
        command_ = command[1];
        report_ = report[0];
    }
    ~Flooder() {
        if (command_ >= 0) close(command_);
        if (report_ >= 0) close(report_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    // Opens count connections to port, sending bytes on each; how many opened.
    int Open(uint16_t port, int count, const std::string& bytes = "") {
        struct {
            uint16_t port;
            int32_t count;
            char bytes[64];
            int32_t length;
        } order{};
        order.port = port;
        order.count = count;
        order.length = static_cast<int32_t>(std::min(bytes.size(), sizeof order.bytes));
        std::memcpy(order.bytes, bytes.data(), static_cast<size_t>(order.length));
        if (write(command_, &order, sizeof order) != static_cast<ssize_t>(sizeof order)) return -1;
        pollfd ready{report_, POLLIN, 0};
        int32_t opened = -1;
        if (poll(&ready, 1, 600000) != 1 || read(report_, &opened, sizeof opened) != sizeof opened) return -1;
        return opened;
    }
    // Closes every connection and ends the child.
    void Release() {
        if (command_ >= 0) close(command_);
        command_ = -1;
    }

private:
    pid_t pid_ = -1;
    int command_ = -1;
    int report_ = -1;
};

class HostilePeers : public ::testing::Test {
protected:
    void StartServices(NetworkSettings settings) {
        ASSERT_TRUE(host_.SaveConfig());
        settings.listenAddress = "127.0.0.1";
        settings.discoveryRequestPort = 0;
        ASSERT_TRUE(services_.Start(&host_, settings, 0, nullptr));
        port_ = static_cast<uint16_t>(services_.WaitForTcpPort(kWaitMs));
        ASSERT_GT(port_, 0);
    }
    // The recorder answers a new client.
    bool Answers() {
        PacketClient c;
        std::string reply;
        return c.Connect(port_) && c.Request(proto::kGetAudioDevices, &reply);
    }
    // Every connection the flood opened was taken on or refused.
    bool AllTaken(int opened) {
        return testsupport::WaitUntil(
            [&] { return services_.GetClientCount() + services_.GetRefusedCount() >= opened; },
            std::chrono::milliseconds(kWaitMs));
    }

    Flooder flood_;
    nettest::TestConfigHost host_;
    RecorderNetworkServices services_;
    uint16_t port_ = 0;
};

// 1000 connections, and 300 that each announce 999,999 payload bytes and
// send ten: at most the cap of clients at once, a thread and a descriptor
// each, and payload memory only for the bytes that came.
TEST_F(HostilePeers, FloodsHoldAtMostTheCapOfClientsAndTheMemoryOfWhatArrived) {
    ASSERT_TRUE(flood_.Started());
    const std::string lying =
        PacketClient::Frame(proto::kConfiguration, 999999, PacketClient::Marker(), "<CoreRecor");
    const struct {
        const char* name;
        int count;
        std::string bytes;
    } cases[] = {
        {"1000 connections", 1000, ""},
        {"300 lying lengths", 300, lying},
    };
    NetworkSettings settings;
    const int threadsBefore = testsupport::ThreadCount();
    const int descriptorsBefore = OpenDescriptors();
    const size_t bytesBefore = AllocatedBytes();
    StartServices(settings);
    int refusedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int opened = flood_.Open(port_, c.count, c.bytes);
        ASSERT_GT(opened, settings.maxClients);
        ASSERT_TRUE(AllTaken(opened + refusedBefore));
        EXPECT_LE(services_.GetClientCount(), settings.maxClients);
        // The services' own threads (accept, UDP, requests) and one per client.
        EXPECT_LE(testsupport::ThreadCount(), threadsBefore + 3 + settings.maxClients + 2);
        // Each socket has its wake signal beside it.
        EXPECT_LE(OpenDescriptors(), descriptorsBefore + 2 * (3 + settings.maxClients) + 8);
        if (!c.bytes.empty()) {
            // 64 KiB for each payload begun, not the 1 MB it announced.
            EXPECT_LT(AllocatedBytes(), bytesBefore + static_cast<size_t>(settings.maxClients) * 256 * 1024);
        }
        refusedBefore = services_.GetRefusedCount();
    }
    flood_.Release();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return services_.GetClientCount() == 0; },
                                       std::chrono::milliseconds(kWaitMs)));
    EXPECT_TRUE(Answers());
    EXPECT_EQ(host_.LoadCount(), 0);
}

// Clients that hold a connection without finishing anything: each is ended
// by its limit while the others are answered.
TEST_F(HostilePeers, SlowSilentAndDeafClientsAreDisconnected) {
    NetworkSettings settings;
    settings.clientIdleTimeoutMs = 500;
    settings.packetTimeoutMs = 500;
    StartServices(settings);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"silent after connecting", ""},
        {"half a header", PacketClient::Frame(proto::kGetConfiguration, "").substr(0, 10)},
        {"a header and part of its payload", PacketClient::Frame(proto::kConfiguration, 5000, PacketClient::Marker(),
                                                                  "<CoreRecorderConfig>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketClient slow;
        ASSERT_TRUE(slow.Connect(port_));
        if (!c.bytes.empty()) {
            ASSERT_TRUE(slow.SendRaw(c.bytes));
        }
        EXPECT_TRUE(slow.WaitForClose());
    }
    // A client that asks and asks and never reads its answers fills its
    // socket; the send that finds no room for its time ends it. Large
    // answers fill it soon.
    host_.WithConfiguration([](CCoreRecorderConfig* c) { c->Description = std::string(200000, 'd'); });
    PacketClient deaf;
    ASSERT_TRUE(deaf.Connect(port_));
    ::setsockopt(deaf.socket().Handle(), SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof kSmallBuffer);
    const std::string request = PacketClient::Frame(proto::kGetConfiguration, "");
    std::string many;
    for (int i = 0; i < 200; ++i) many += request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) ended = !deaf.SendRaw(many);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(Answers());
}

// A flood while a recording starts: descriptors near the process's limit
// are left to the recording, so every channel file opens, and the
// recording has no gap.
TEST_F(HostilePeers, AFloodNeverKeepsARecordingFromOpeningItsFiles) {
    ASSERT_TRUE(flood_.Started());
    testsupport::TempDir dir;
    NetworkSettings settings;
    // Clients enough to take every descriptor but for the reserve.
    settings.maxClients = NetworkSettings::kMaxClientsLimit;
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + settings.reservedDescriptors + 64);
    ASSERT_LE(low.rlim_cur, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    StartServices(settings);
    // Ten times the clients the reserve leaves room for.
    const int opened = flood_.Open(port_, 300);
    ASSERT_TRUE(AllTaken(opened));
    EXPECT_GT(services_.GetRefusedCount(), 0);

    CCoreRecorderConfig core;
    core.outputSamplingRate = 16000;
    auto* recorder = new CRecorderConfig();
    recorder->Location = "Court1";
    for (int32_t c = 0; c < 8; ++c) {
        auto* channel = new ChxVirtualChannel();
        channel->channelIndex = c;
        channel->description = "Channel " + std::to_string(c);
        channel->AddMap(c);
        recorder->AddChannel(channel);
    }
    ASSERT_TRUE(core.AddVirtualRecorderConfiguration(recorder));
    const std::string job = dir.path() + "/Hearing7";
    {
        HeadlessRecorderApplication app(job + "/Databases/", "Hearing7", &core, "");
        RecordingSession session(&app, &core);
        RecordingSessionSettings recording;
        recording.kind = "tone";
        recording.device.tone.channelCount = 8;
        recording.device.tone.sampleRate = 16000;
        recording.device.tone.realTime = true;
        recording.recordingsRoot = job + "/Recordings/";
        recording.prefix = "Hearing7";
        std::string error;
        ASSERT_TRUE(session.Open(recording, &error)) << error;
        ASSERT_TRUE(session.Start(&error)) << error;
        // Every channel file and the mix hold audio.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                int files = 0;
                for (const std::string& f : rig::ListTree(recording.recordingsRoot)) {
                    files += rig::EndsWith(f, ".mp3") || rig::EndsWith(f, ".mix");
                }
                return files >= 9;
            },
            std::chrono::milliseconds(kWaitMs)));
        plat::msg::QueueTarget done;
        ASSERT_TRUE(session.RequestStop(done.Id(), 1));
        ASSERT_TRUE(session.WaitUntilStopped(kWaitMs));
        const RecordingSessionStatus status = session.GetStatus();
        ASSERT_EQ(status.recorders.size(), 1u);
        EXPECT_TRUE(status.recorders[0].gaps.empty());
    }
    flood_.Release();
    services_.Stop();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
