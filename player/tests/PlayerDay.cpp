/*
 * Puts a recorded day on disk for the player's tests, using the real recording engine and the real
 * session writer. WriteDay records each start time, adds video if asked, and finishes with an
 * empty day database unless one is already there. A test that wants entries builds them with
 * MakeAnnotation and hands them to WriteDatabase; done before WriteDay, that database is kept.
 */
#include "player/tests/PlayerDay.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "platform/fmt/c_format.h"

namespace playertest {

// The cast drops the fraction of a second. gmtime_r counts years from 1900 and months from 0,
// hence the additions: epoch 0 gives 1970, 1, 1.
void DateOf(double epochSeconds, int* year, int* month, int* day) {
    const time_t t = static_cast<time_t>(epochSeconds);
    tm parts{};
    gmtime_r(&t, &parts);
    *year = parts.tm_year + 1900;
    *month = parts.tm_mon + 1;
    *day = parts.tm_mday;
}

player::ChxAnnotation* MakeAnnotation(double utc, int offsetSeconds, const std::string& speaker,
                                      const std::string& event) {
    // Shifting first and then splitting with gmtime_r gives the local clock without consulting the
    // machine's time zone. With an offset of -3600, 00:30 UTC becomes 23:30 of the previous day,
    // and the date text follows.
    const time_t local = static_cast<time_t>(utc) + offsetSeconds;
    tm parts{};
    gmtime_r(&local, &parts);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
    const std::string time = plat::Format("%d:%02d:%02d %s", hour12, parts.tm_min, parts.tm_sec,
                                          parts.tm_hour < 12 ? "AM" : "PM");
    const std::string military = plat::Format("%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    const std::string date = plat::Format("%02d/%02d/%04d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
    // The stored time stays the unshifted utc; only the texts are local.
    return new player::ChxAnnotation("Clerk", "Speaker", speaker, event, time, military, date, "Court", utc, 0);
}

bool WriteDatabase(const std::string& root, const std::string& location, int year, int month, int day,
                   const std::vector<player::ChxAnnotation*>& annotations) {
    const std::string folder = root + "/Databases";
    std::filesystem::create_directories(folder);
    player::ChxSession session;
    session.SetLocation(location);
    session.SetDate(year, month, day);
    for (player::ChxAnnotation* a : annotations) session.AddAnnotation(a);
    const bool saved = player::ChxSession::SaveToFolder(folder, &session, 0.0, 0.0);
    EXPECT_TRUE(saved) << session.GetLastError();
    return saved;
}

bool WriteDay(const DaySpec& day) {
    const std::string recordings = day.root + "/Recordings";
    std::filesystem::create_directories(recordings);
    mediatest::EngineRecording recording(recordings + "/", day.location, static_cast<int32_t>(day.tones.size()), true,
                                         7, 440.0, day.tones);
    for (double start : day.starts) {
        if (!recording.Start(start) || !recording.Append(day.seconds) || !recording.Stop()) {
            ADD_FAILURE() << "the engine did not record at " << start;
            return false;
        }
        if (day.withVideo) {
            // A 2.0 second recording gets 20 frames. The last PlainJpeg argument runs from 40 to
            // 239 and changes with each frame.
            WriteRecorderVideo(recordings, start, 10.0, static_cast<int>(day.seconds * 10),
                               [](int i) { return PlainJpeg(64, 48, 40 + (i * 7) % 200); }, day.location);
        }
    }
    // front() below needs at least one start.
    if (day.starts.empty()) return true;
    int y = 0, m = 0, d = 0;
    DateOf(day.starts.front(), &y, &m, &d);
    if (std::filesystem::exists(player::ChxSession::BuildFilePath(day.root + "/Databases", day.location, y, m, d)))
        return true;
    return WriteDatabase(day.root, day.location, y, m, d, {});
}

}  // namespace playertest
