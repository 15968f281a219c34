#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "CommonLibrary/audioVideo/TimeBlock.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/fs.h"

// What the player opens: one location on one day under one or more archive
// locations (';'-separated).
struct SessionRequest {
    std::string rootPath;
    std::string location;
    int year = 0, month = 0, day = 0;
    // The session the program was started with by the recorder (-autoload):
    // its time zone is this computer's, at the session's date.
    bool autoloadSession = false;
    // Start the live refresh for a session still being recorded.
    bool autoRefresh = false;
};

// What the window shows of an opened session.
struct SessionInfo {
    SessionRequest request;
    // False when no archive root holds the location's database: nothing was
    // opened, and sealing and copying must stay off.
    bool opened = false;
    std::string archiveRoot;
    // The archive root's recordings folder, as spelled on disk.
    std::string recordingsPath;
    // The annotation database watched for changes: <root>/Databases/<location>~YYYYMMDD.xml.
    std::string databasePath;
    std::string caption;
    std::list<TimeBlock> blocks;  // channel 0's, merged across gaps under 5 s
    // The sealed spans of every channel and the video, joined where they
    // touch, in time order: what can be unsealed.
    std::list<TimeBlock> sealedBlocks;
    int channelCount = 0;
    bool hasVideo = false;
    double playSeconds = 0.0;
    // Local time minus UTC for the times shown, in seconds.
    int32_t utcOffsetSeconds = 0;
};

// A day's annotations as the window lists them: the day database of the
// first archive root that holds the location's databases, sorted and
// indexed, with where it lies and the file's version taken before it was
// read (so a change made while it was read is seen as one). No folder when
// no root holds the location's databases; error says why a file could not
// be read whole.
struct DayAnnotations {
    std::unique_ptr<player::ChxSession> session = std::make_unique<player::ChxSession>();
    std::string folder, path, error;
    std::optional<plat::fs::FileVersion> version;  // none when the file could not be examined
};

// An opened session: what the window shows, the media objects the feeder
// plays from and the annotations the window lists.
struct PlayerSession {
    SessionInfo info;
    std::unique_ptr<KelVorakSession> media;
    std::unique_ptr<InterleavedAudioVideoDecoder> decoder;
    DayAnnotations annotations;
};

// The chunk length the player decodes and the video look-ahead.
inline constexpr float kPlayerChunkSeconds = 0.144f;
inline constexpr float kPlayerVideoLeadSeconds = 2.0f;

// Opens the session: finds the archive root whose databases folder holds the
// location's database, lists and builds the decoders, loads the annotations
// and works out the caption, time blocks and offset. Reads the disk: never
// on the GUI thread. Without a root, info.opened is false, the caption says
// why and no media objects are made.
std::unique_ptr<PlayerSession> OpenPlayerSession(const SessionRequest& request);

// Reads a day's annotations (see DayAnnotations) under the archive
// locations (';'-separated); a session without a file is empty. Reads the
// disk: the feeder's opening and the annotation list's reloads, never the
// GUI thread.
DayAnnotations LoadDayAnnotations(const std::string& archiveLocations, const std::string& location, int year,
                                  int month, int day);

// "<location>  --  M / D / YYYY", followed by " -- Play time hh:mm:ss" when
// the session is not refreshed live.
std::string SessionCaption(const SessionRequest& request, double playSeconds);

// The offset of the shown times: the first annotation's (rounded to 15
// minutes) for a session that has annotations, otherwise, and always for the
// autoload session, this computer's zone at the session's date.
int32_t SessionUtcOffsetSeconds(const SessionRequest& request, const player::ChxSession* annotations);
