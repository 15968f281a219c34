// Pellucan started with -autoload on a day the engine recorded opens it and,
// when play reaches its feeder, plays it through a private sound server: the
// null sink's monitor hears each channel's tone at its time, the video
// window shows the frames, and at the end the play button is released. At
// other speeds the tones keep their pitch and the day takes its time at that
// speed; a channel muted while playing falls silent at once.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "CommonLibrary/audioVideo/Win32AudioVideoPlayer.h"
#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/audioVideo/tests/ToneAnalysis.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "player/AnnotationDesk.h"
#include "player/PellucanMain.h"
#include "player/PlaybackFeeder.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/kit_messages.h"
#include "player/kit/tests/KitTestApp.h"
#include "player/tests/PlayerDay.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC
constexpr double kSecond = kT0 + 20.0;
constexpr double kRate = 16000.0;
// Channel c sounds its tone alone during [c, c + 1) x kSlot of each recording.
constexpr double kSlot = 0.5;
constexpr double kTones[] = {440.0, 700.0, 1000.0, 1500.0};
constexpr int kChannels = 4;

bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// A day of two recordings in which the four channels take turns.
void WriteTurnTakingDay(const std::string& root) {
    const std::string recordings = root + "/Recordings";
    std::filesystem::create_directories(recordings);
    mediatest::EngineRecording recording(recordings + "/", "Court 4", kChannels, true, 7, 440.0,
                                         std::vector<double>(std::begin(kTones), std::end(kTones)));
    const auto signal = [](int32_t channel, int64_t sample) -> int16_t {
        if (channel >= kChannels) return 0;  // the mix is not played
        const double t = static_cast<double>(sample) / kRate;
        if (static_cast<int>(t / kSlot) != channel) return 0;
        return static_cast<int16_t>(std::lround(10000.0 * std::sin(2.0 * M_PI * kTones[channel] * t)));
    };
    for (double start : {kT0, kSecond}) {
        ASSERT_TRUE(recording.Start(start));
        ASSERT_TRUE(recording.AppendSignal(kChannels * kSlot, signal));
        ASSERT_TRUE(recording.Stop());
        // Four coloured areas: red and blue swapped, or the picture upside
        // down, would show.
        WriteRecorderVideo(recordings, start, 10.0, static_cast<int>(kChannels * kSlot * 10),
                           [](int) { return QuadrantJpeg(64, 48); }, "Court 4");
    }
    ASSERT_TRUE(playertest::WriteDatabase(root, "Court 4", 2024, 4, 22,
                                          {playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened")}));
}

void WriteAutoloadFile(const std::string& root) {
    const char* data = getenv("PROGRAMDATA");
    ASSERT_NE(data, nullptr);
    const std::string folder = std::string(data) + "/Tamberlo/Recorder";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(testsupport::WriteWholeFile(
        folder + "/vindrel_autoload.xml",
        "<vindrel_autoload><rootpath>" + root + "</rootpath><location>Court 4</location><year>2024</year>"
            "<month>4</month><day>22</day></vindrel_autoload>"));
}

struct Recording {
    std::mutex mutex;
    std::vector<int16_t> samples;
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
    std::vector<int16_t> Slice(size_t from, size_t to) {
        std::lock_guard<std::mutex> lock(mutex);
        to = std::min(to, samples.size());
        return from < to ? std::vector<int16_t>(samples.begin() + from, samples.begin() + to) : std::vector<int16_t>{};
    }
};

// A private sound server with a 16 kHz mono null sink, and a capture of its
// monitor into a Recording.
struct MonitoredServer {
    bool Start(std::string* error) {
        if (!daemon.Start({"module-null-sink sink_name=out rate=16000 channels=1 "
                           "sink_properties=device.description=Out"},
                          error)) {
            return false;
        }
        capture.SetPacketHandler([this](const uint8_t* bytes, size_t count) {
            std::lock_guard<std::mutex> lock(recording.mutex);
            const size_t n = count / 2;
            const size_t at = recording.samples.size();
            recording.samples.resize(at + n);
            std::memcpy(recording.samples.data() + at, bytes, n * 2);
            return n * 2;
        });
        options.source = "out.monitor";
        options.maxBacklogMs = 60000;
        return true;
    }
    bool Listen(std::string* error) { return capture.Open(options, error) && capture.Start(error); }
    testsupport::PulseTestDaemon daemon;
    plat::audio::CaptureStream capture;
    plat::audio::CaptureStream::Options options;
    Recording recording;
};

TEST(PellucanPlays, TheAutoloadDayPlaysEachChannelsToneAtItsTimeWithItsVideo) {
    setenv("TZ", "UTC", 1);
    tzset();
    MonitoredServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteTurnTakingDay(root);
    WriteAutoloadFile(root);
    kittest::EnsureApplication();
    Recording& recording = server.recording;

    bool released = false;
    PellucanOptions pellucan;
    double stripGain = 1.0;
    pellucan.started = [&](VindrelUserInterface& window) {
        ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << "the autoload session did not open";
        EXPECT_EQ(window.Session().channelCount, kChannels);
        EXPECT_EQ(window.Strip().ChannelCount(), static_cast<size_t>(kChannels));
        // The channel controls start with their markers in the middle: each
        // channel plays at that gain times the master's.
        const auto settings = window.Strip().GetSettings();
        stripGain = settings->channels.at(0).gain * settings->master.gain;
        EXPECT_EQ(window.TimeSlider().Ranges().size(), 2u);
        EXPECT_NEAR(window.TimeSlider().RangeStart(), kT0, 0.01);
        EXPECT_TRUE(window.VideoWindow()->isVisible());
        ASSERT_NE(window.Annotations(), nullptr);
        ASSERT_TRUE(Pump([&] { return window.Annotations()->Reloads() > 0; })) << "the annotations were not read";
        EXPECT_EQ(window.Annotations()->Session().GetAnnotationCount(), 1);
        EXPECT_EQ(window.AnnotationList()->ItemCount(), 1);
        EXPECT_EQ(window.DatabasePath(), root + "/Databases/Court 4~20240422.xml");

        std::string captureError;
        ASSERT_TRUE(server.Listen(&captureError)) << captureError;
        // The monitor hears the sink's silence before play starts: a capture
        // that began late would miss the first turn, not the player.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return recording.Size() >= kRate / 2; }));
        auto* play = dynamic_cast<Win32_WindowlessPushButton*>(window.FindControl(101));
        ASSERT_NE(play, nullptr);
        // "Enable Follow Play" from the annotation menu.
        ASSERT_EQ(window.RunCommand(AnnotationDesk::kFollowPlay), 1);
        ASSERT_TRUE(window.Annotations()->FollowPlay());
        ASSERT_TRUE(window.Feeder()->Post(feeder_msg::kPlay));
        // A second into the second recording: the window, its video and
        // the followed annotation, as the user sees them.
        ASSERT_TRUE(Pump([&] { return window.Timeline().PlayTime() > kSecond + 1.0; }));
        QTest::qWait(100);
        EXPECT_TRUE(play->IsPressed() && play->IsLatched()) << "the button shows playing";
        EXPECT_EQ(window.AnnotationList()->currentIndex().row(), 0) << "follow play selects the first annotation";
        const QPixmap main = window.grab();
        const QPixmap video = window.VideoWindow()->grab();
        QPixmap shot(main.width() + video.width(), std::max(main.height(), video.height()));
        shot.fill(Qt::black);
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, main);
        painter.drawPixmap(main.width(), 0, video);
        painter.end();
        shot.save(kittest::ScreenshotPath("pellucan-playing.png"));
        const QImage frame = video.toImage();
        EXPECT_EQ(QuadrantMismatch(frame.width(), frame.height(),
                                   [&](int x, int y) {
                                       const QColor c = frame.pixelColor(x, y);
                                       return QuadrantRgb{c.red(), c.green(), c.blue()};
                                   }),
                  "")
            << "the video window shows the frame in its colours";

        // At the end the feeder pauses itself and the button is released.
        ASSERT_TRUE(Pump([&] { return window.Feeder()->GetState() == PlaybackFeeder::State::Idle; }));
        ASSERT_TRUE(Pump([&] { return !play->IsPressed() && !play->IsLatched(); }));
        released = true;
        EXPECT_FALSE(window.VideoWindow()->Player()->isUsingNullOutput()) << "played on the null output";
        // The monitor lags the output a little.
        testsupport::WaitUntil([&] { return recording.Size() >= static_cast<size_t>(6.0 * kRate); });
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-autoload"}, pellucan), 0);
    server.capture.Close();
    ASSERT_TRUE(released);

    std::vector<int16_t> heard;
    {
        std::lock_guard<std::mutex> lock(recording.mutex);
        heard = recording.samples;
    }
    size_t first = 0, last = 0;
    mediatest::SoundingSpan(heard, 1000, &first, &last);
    const double seconds = static_cast<double>(last - first) / kRate;
    // Two recordings of four turns each, back to back (the gap is not played).
    ASSERT_NEAR(seconds, 2 * kChannels * kSlot, 0.3) << "heard " << seconds << " s";
    // Each turn's onset: where its tone first dominates, searched from
    // the end of the turn before in 10 ms steps.
    const size_t step = static_cast<size_t>(0.01 * kRate);
    const size_t probe = static_cast<size_t>(0.04 * kRate);
    std::vector<double> onsets;
    size_t from = first;
    for (int turn = 0; turn < 2 * kChannels; ++turn) {
        const double tone = kTones[turn % kChannels];
        size_t at = from;
        while (at + probe < heard.size() && mediatest::ToneAmplitude(heard, at, probe, tone, kRate) < 5000.0) at += step;
        ASSERT_LT(at + probe, heard.size()) << "turn " << turn << " (" << tone << " Hz) never sounds";
        onsets.push_back(static_cast<double>(at - first) / kRate);
        // The tone alone, at the engine's amplitude, in the middle of the turn.
        const size_t middle = at + static_cast<size_t>(0.05 * kRate);
        const size_t count = static_cast<size_t>(0.2 * kRate);
        const double peak = mediatest::PeakFrequency(heard, middle, count, 300.0, 1700.0, 5.0, kRate);
        const double amplitude = mediatest::ToneAmplitude(heard, middle, count, tone, kRate);
        std::printf("turn %d: %.0f Hz at %.3f s, amplitude %.0f\n", turn, peak, onsets.back(), amplitude);
        EXPECT_NEAR(peak, tone, 10.0) << "turn " << turn;
        EXPECT_NEAR(amplitude, 10000.0 * stripGain, 1500.0 * stripGain) << "turn " << turn;
        from = at + static_cast<size_t>(0.3 * kRate);
    }
    // At their times: every turn half a second after the one before. Two
    // spacings are looser: the sound server may swallow up to 0.2 s of a
    // stream's very start, and the second recording follows the first
    // without its gap but after the decoder's lead of the new file.
    for (size_t i = 1; i < onsets.size(); ++i) {
        if (i == 1) {
            EXPECT_GE(onsets[i], 0.25) << "the first tone was cut short";
        } else if (i == static_cast<size_t>(kChannels)) {
            EXPECT_NEAR(onsets[i] - onsets[i - 1], kSlot + 0.1, 0.1) << "the join of the recordings";
        } else {
            EXPECT_NEAR(onsets[i] - onsets[i - 1], kSlot, 0.06) << "turn " << i;
        }
    }
}

// A day of one 3-s recording whose two channels each hold one tone all
// through.
constexpr double kSteadySeconds = 3.0;
constexpr double kLow = 440.0, kHigh = 1000.0;

void WriteSteadyDay(const std::string& root) {
    const std::string recordings = root + "/Recordings";
    std::filesystem::create_directories(recordings);
    mediatest::EngineRecording recording(recordings + "/", "Court 4", 2, true, 7, 440.0, {kLow, kHigh});
    const auto signal = [](int32_t channel, int64_t sample) -> int16_t {
        if (channel >= 2) return 0;
        const double t = static_cast<double>(sample) / kRate;
        return static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * (channel == 0 ? kLow : kHigh) * t)));
    };
    ASSERT_TRUE(recording.Start(kT0));
    ASSERT_TRUE(recording.AppendSignal(kSteadySeconds, signal));
    ASSERT_TRUE(recording.Stop());
    ASSERT_TRUE(playertest::WriteDatabase(root, "Court 4", 2024, 4, 22, {}));
}

// What one pass of the day sounded like: its samples from the monitor, and
// where the sound starts and ends in them.
struct Pass {
    std::vector<int16_t> heard;
    size_t first = 0, last = 0;
    double Seconds() const { return static_cast<double>(last - first) / kRate; }
};

TEST(PellucanPlays, OtherSpeedsKeepThePitchAndTakeTheirTimeAndAMuteSilencesAChannelAtOnce) {
    setenv("TZ", "UTC", 1);
    tzset();
    MonitoredServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    testsupport::TempDir dir;
    const std::string root = dir.file("Archive");
    WriteSteadyDay(root);
    WriteAutoloadFile(root);
    kittest::EnsureApplication();

    std::vector<Pass> passes;
    double mutedAt = 0.0;  // seconds into the recording
    PellucanOptions pellucan;
    pellucan.started = [&](VindrelUserInterface& window) {
        ASSERT_TRUE(Pump([&] { return window.Session().opened; })) << "the autoload session did not open";
        ASSERT_EQ(window.ChannelControls().size(), 2u);
        ASSERT_TRUE(server.Listen(&error)) << error;
        // The monitor's stream flows before the first pass starts.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return server.recording.Size() >= kRate / 2; }));
        // Plays the day from its start at a speed position and keeps what
        // the monitor heard; with muteAfter, channel 2's mute button is
        // clicked once that much of the day has been heard.
        const auto play = [&](int position, double muteAfter) {
            window.ChangeSpeed(position);
            const size_t from = server.recording.Size();
            ASSERT_TRUE(window.Feeder()->Post(feeder_msg::kSeekAndPlay, static_cast<uintptr_t>(kT0)));
            ASSERT_TRUE(Pump([&] { return window.Feeder()->GetState() == PlaybackFeeder::State::Playing; }));
            if (muteAfter > 0.0) {
                ASSERT_TRUE(Pump([&] { return window.Timeline().PlayTime() >= kT0 + muteAfter; }));
                bool handled = false;
                // Channel 2's mute button (x 75..90, y 124..140).
                Win32_BasicWindow::WindowProcedure(&window, kit::kLeftButtonDown, 0, kit::PackPoint(80, 130), &handled);
                Win32_BasicWindow::WindowProcedure(&window, kit::kLeftButtonUp, 0, kit::PackPoint(80, 130), &handled);
                mutedAt = window.Timeline().PlayTime() - kT0;
                EXPECT_TRUE(window.ChannelControls()[1]->IsMuted());
            }
            ASSERT_TRUE(Pump([&] { return window.Feeder()->GetState() == PlaybackFeeder::State::Idle; }));
            // The monitor lags the output: a second of silence closes the pass.
            const size_t ended = server.recording.Size();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return server.recording.Size() >= ended + kRate; }));
            Pass pass;
            pass.heard = server.recording.Slice(from, server.recording.Size());
            mediatest::SoundingSpan(pass.heard, 1000, &pass.first, &pass.last);
            passes.push_back(std::move(pass));
        };
        play(-5, 0.0);  // 1.5x
        play(5, 0.0);   // 0.5x
        play(0, 1.5);   // 1x, channel 2 muted half-way
        window.Shutdown();
    };
    EXPECT_EQ(RunPellucan({"-autoload"}, pellucan), 0);
    server.capture.Close();
    ASSERT_EQ(passes.size(), 3u);

    const double factors[] = {1.5, 0.5};
    for (int i = 0; i < 2; ++i) {
        const Pass& pass = passes[i];
        std::printf("speed %.1f: %.3f s heard\n", factors[i], pass.Seconds());
        // The sound server may swallow up to 0.2 s of a stream's start.
        EXPECT_NEAR(pass.Seconds(), kSteadySeconds / factors[i], 0.35) << "speed " << factors[i];
        const size_t middle = (pass.first + pass.last) / 2;
        const size_t count = static_cast<size_t>(0.5 * kRate);
        ASSERT_GT(pass.last, pass.first + count) << "speed " << factors[i];
        for (double tone : {kLow, kHigh}) {
            const double peak =
                mediatest::PeakFrequency(pass.heard, middle - count / 2, count, tone * 0.9, tone * 1.1, 0.5, kRate);
            EXPECT_NEAR(peak, tone, tone * 0.01) << "speed " << factors[i];
        }
    }

    // The muted pass: the recording's end is where the sound ends, so a
    // time into the recording is that far before it.
    const Pass& muted = passes[2];
    EXPECT_NEAR(muted.Seconds(), kSteadySeconds, 0.35);
    ASSERT_GT(mutedAt, 1.0);
    const auto sampleAt = [&](double seconds) {
        return muted.last - static_cast<size_t>((kSteadySeconds - seconds) * kRate);
    };
    const size_t window = static_cast<size_t>(0.1 * kRate);
    const double before = mediatest::ToneAmplitude(muted.heard, sampleAt(mutedAt - 0.5), window, kHigh, kRate);
    const double after = mediatest::ToneAmplitude(muted.heard, sampleAt(mutedAt + 0.3), window, kHigh, kRate);
    const double other = mediatest::ToneAmplitude(muted.heard, sampleAt(mutedAt + 0.3), window, kLow, kRate);
    std::printf("muted at %.2f s: %.0f Hz %.0f before, %.0f after; %.0f Hz %.0f after\n", mutedAt, kHigh, before,
                after, kLow, other);
    EXPECT_GT(before, 2000.0) << "channel 2 did not sound before its mute";
    EXPECT_LT(after, before * 0.05) << "channel 2 still sounds 0.3 s after its mute";
    EXPECT_GT(other, 2000.0) << "channel 1 went quiet too";
}

}  // namespace

