/*
 * Turns a request for a location and day into an opened session. The archive set first picks the
 * root that holds the location's database; the media session, its decoder and the annotations are
 * then all taken from that one root. The decoder supplies the channel count, time blocks, play
 * time and sealed spans. Caption and time offset come last, because they depend on the play time
 * and the loaded annotations. A missing root or decoder is no exception: the caller still gets a
 * session object, with fewer fields filled.
 */
#include "player/PlayerSession.h"

#include <strings.h>

#include <cmath>
#include <filesystem>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"
#include "platform/time/system_time.h"
#include "sealing/KelVorakSealingSession.h"

namespace {

constexpr const char* kDatabases = "Databases";
constexpr const char* kRecordings = "Recordings";

// The root's recordings folder as spelled on disk (the archive set matches
// the name ignoring letter case).
std::string RecordingsFolderOf(const std::string& root) {
    // With an error code, a root that cannot be opened yields an empty listing instead of an
    // exception, and the plain "Recordings" path is returned. A file that happens to bear the name
    // is passed over.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (strcasecmp(name.c_str(), kRecordings) == 0 && entry.is_directory(error)) return entry.path().string();
    }
    return plat::path::Join(root, kRecordings);
}

std::string DatabasesFolderOf(const ArchiveSessionSet& set, const std::string& root) {
    const std::string folder = set.databasesFolderOf(root);
    return folder.empty() ? plat::path::Join(root, kDatabases) : folder;
}

}  // namespace

std::string SessionCaption(const SessionRequest& request, double playSeconds) {
    std::string caption = plat::Format("%s  --  %d / %d / %d", request.location.c_str(), request.month, request.day,
                                       request.year);
    if (!request.autoRefresh) {
        // Each unit is cut off, not rounded, so a part never shows as 60: 3725.9 s gives 1 hour,
        // leaves 125.9 s, then 2 minutes and 5 seconds, shown as 01:02:05.
        const double hours = std::trunc(playSeconds / 3600.0);
        const double rest = playSeconds - hours * 3600.0;
        const double minutes = std::trunc(rest / 60.0);
        const double seconds = std::trunc(rest - minutes * 60.0);
        caption += plat::Format(" -- Play time %02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                                static_cast<int>(seconds));
    }
    return caption;
}

int32_t SessionUtcOffsetSeconds(const SessionRequest& request, const player::ChxSession* annotations) {
    int32_t seconds = 0;
    // The annotations decide only when the request is not an autoload, a session was passed and it
    // can supply an offset. Otherwise control falls through to the computer's zone.
    if (!request.autoloadSession && annotations && annotations->UpdateAnnotationTimeOffset(&seconds)) return seconds;
    // Noon of the session's day: daylight saving as it was that day.
    plat::SystemTime noon{};
    noon.wYear = static_cast<uint16_t>(request.year);
    noon.wMonth = static_cast<uint16_t>(request.month);
    noon.wDay = static_cast<uint16_t>(request.day);
    noon.wHour = 12;
    return plat::LocalUtcOffsetSeconds(plat::EpochFromSystemTime(noon));
}

DayAnnotations LoadDayAnnotations(const std::string& archiveLocations, const std::string& location, int year,
                                  int month, int day) {
    DayAnnotations loaded;
    // Refers to the object owned by loaded.session, so what is set and read through it below is
    // returned with loaded.
    player::ChxSession& session = *loaded.session;
    session.SetLocation(location);
    session.SetDate(year, month, day);
    ArchiveSessionSet set(archiveLocations, kDatabases, kRecordings);
    std::string root;
    if (set.findRootForDatabase(location, &root)) loaded.folder = set.databasesFolderOf(root);
    // Without a folder the result still carries the location and date set above, but path, version
    // and error stay empty.
    if (loaded.folder.empty()) return loaded;
    loaded.path = player::ChxSession::BuildFilePath(loaded.folder, location, year, month, day);
    plat::fs::FileVersion version;
    if (plat::fs::VersionOf(loaded.path, &version)) loaded.version = version;
    player::ChxSession::LoadFromFolder(loaded.folder, location, year, month, day, &session);
    loaded.error = session.GetLastError();
    if (!loaded.error.empty()) {
        AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "Player: annotations of %s~%04d%02d%02d: %s",
                                          location.c_str(), year, month, day, loaded.error.c_str());
    }
    // A load error does not return early, so whatever was read before it is sorted and indexed
    // too.
    session.SortAnnotations();
    session.RebuildTimeIndex();
    return loaded;
}

std::unique_ptr<PlayerSession> OpenPlayerSession(const SessionRequest& request) {
    auto session = std::make_unique<PlayerSession>();
    SessionInfo& info = session->info;
    info.request = request;

    ArchiveSessionSet set(request.rootPath, kDatabases, kRecordings);
    std::string root;
    if (!set.findRootForDatabase(request.location, &root) || root.empty()) {
        info.caption = plat::Format("No recordings of %s on %d / %d / %d under %s", request.location.c_str(),
                                    request.month, request.day, request.year, request.rootPath.c_str());
        AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "Player: %s", info.caption.c_str());
        // The pointer is not null here, so callers must test info.opened. Media and decoder are
        // null, and the annotations are a fresh, empty set.
        return session;
    }
    // Set once a root is found, before the decoder is made: an opened session can still have a
    // null decoder.
    info.opened = true;
    info.archiveRoot = root;
    info.databasePath = player::ChxSession::BuildFilePath(DatabasesFolderOf(set, root), request.location,
                                                          request.year, request.month, request.day);

    info.recordingsPath = RecordingsFolderOf(root);
    session->media = std::make_unique<KelVorakSession>(info.recordingsPath, request.location, request.year,
                                                       request.month, request.day);
    // The decoder is created by the media session and owned here. PlayerSession declares media
    // before decoder, so the decoder is destroyed first.
    session->decoder.reset(session->media->createInterleavedDecoder(kPlayerChunkSeconds, true,
                                                                    kPlayerVideoLeadSeconds));
    // Without a decoder the counts and play time stay 0 and the block lists empty. The audio group
    // and the video decoder are checked separately, as either may be null.
    if (session->decoder) {
        AudioDecoderGroup* group = session->decoder->getAudioDecoderGroup();
        VideoDecoder* video = session->decoder->getVideoDecoder();
        info.channelCount = group ? group->getDecoderCount() : 0;
        if (group) group->getAvailableTimeBlocks(0, &info.blocks, true);
        info.playSeconds = group ? group->totalPlayTimeIs() : 0.0;
        info.hasVideo = video && video->getFileCount() > 0;
        const KelVorakSealingSession sealing(group, video, session->media.get());
        // The spans are copied into the info with their third field true, so they outlast the
        // local sealing object.
        for (const auto& [start, end] : sealing.sealedBlocks()) info.sealedBlocks.push_back({start, end, true});
    }
    // Passes the root found above, not the request's list of locations, so the annotations come
    // from the same archive as the recordings. This must precede the offset, which reads them.
    session->annotations = LoadDayAnnotations(root, request.location, request.year, request.month, request.day);
    info.caption = SessionCaption(request, info.playSeconds);
    info.utcOffsetSeconds = SessionUtcOffsetSeconds(request, session->annotations.session.get());
    return session;
}
