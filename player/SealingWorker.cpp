/*
 * Carries out one seal or unseal and words the questions that may come before it.
 * RunSealingOperation waits for playback, checks the archive location, opens a session of its own
 * from a copy of the request, and only then hands the range and key to the sealing session. Which
 * check precedes a seal depends on whether an archive location is given; an unseal asks nothing.
 * Each exit before the operation itself sends a status line and returns false.
 */
#include "player/SealingWorker.h"

#include <algorithm>

#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/sync/event.h"
#include "player/SealingRanges.h"

SealingThreadRequest::~SealingThreadRequest() {
    // The bytes are overwritten before the vector frees them, so the key does not linger in
    // released memory. An empty vector may have a null data(), hence the test.
    if (!key.empty()) WipeSecret(key.data(), key.size());
}

std::string ArchiveLossQuestion(const std::vector<std::string>& copies) {
    std::string text =
        "The range covers these recordings only in part. Their archive copies are deleted whole, so the archive "
        "loses their plain recording outside the range:\n";
    // The heading already ends in a line break, so the one put before each copy leaves a blank
    // line first and then one copy a line.
    for (const std::string& copy : copies) text += "\n" + copy;
    text += "\n\nSeal the range and delete these archive copies?";
    return text;
}

std::vector<std::string> ArchiveRootsHoldingSession(const SessionRequest& session,
                                                    const std::string& sessionRecordings,
                                                    const std::string& configuredRoot) {
    std::vector<std::string> roots;
    if (sessionRecordings.empty()) return roots;
    // The parent of the recordings folder is the session's own root. If it cannot be resolved, it
    // could not be told from an archive, so no roots are reported.
    std::string ownRoot;
    if (!plat::fs::CanonicalPath(plat::path::Parent(sessionRecordings), &ownRoot)) return roots;
    // The session's own root path (the folder it was opened from, or the
    // job the recorder named) and the player's configured root: an archive
    // kept beside the jobs is found however the session was opened.
    std::string places = session.rootPath;
    // With "D:/Jobs" and "E:/Archive" this gives "D:/Jobs;E:/Archive"; with no session root it
    // gives "E:/Archive" alone, without a leading separator.
    if (!configuredRoot.empty()) places += (places.empty() ? "" : ";") + configuredRoot;
    if (places.empty()) return roots;
    const ArchiveSessionSet set(places, "Databases", "Recordings");
    // Starting the list with the session's own root makes the loop skip it as a duplicate.
    // Canonical paths are compared, so two spellings of one folder count once.
    std::vector<std::string> seen{ownRoot};
    for (const std::string& root : set.getArchiveRoots()) {
        std::string canonical;
        if (!plat::fs::CanonicalPath(root, &canonical) ||
            std::find(seen.begin(), seen.end(), canonical) != seen.end())
            continue;
        seen.push_back(canonical);
        const auto recordings = plat::fs::FindChildIgnoringCase(root, "Recordings");
        if (!recordings) continue;
        std::vector<std::string> files;
        // The files serve only to decide yes or no. The root is returned as the set spelled it,
        // not in its canonical form.
        if (FindChannelDayFiles(files, *recordings, session.location, session.year, session.month, session.day, "",
                                0))
            roots.push_back(root);
    }
    return roots;
}

std::string SealWithoutArchiveQuestion(const std::vector<std::string>& roots) {
    std::string text = "The Archiver Location is empty, but the recordings of this session are also kept in:\n";
    for (const std::string& root : roots) text += "\n" + root;
    text += "\n\nSealed without an archiver location, the copies there keep the range in plain. Seal the range "
            "without the archive?";
    return text;
}

bool RunSealingOperation(const SealingThreadRequest& request, const SealingWorkerLinks& links) {
    const auto status = [&](const std::string& line) {
        if (links.status) links.status(links.context, line.c_str());
    };
    if (links.sessionReleased) links.sessionReleased->Wait();
    // Checked again before anything is read or made: the dialog's check
    // may be bypassed by a caller, never this one.
    std::string refusal;
    if (!ArchiverLocationIsFullPath(request.archiveLocation, &refusal)) {
        status(refusal);
        status("FAILED!");
        return false;
    }
    SessionRequest own = request.session;
    own.autoRefresh = false;
    std::unique_ptr<PlayerSession> session = OpenPlayerSession(own);
    // All three are needed: the decoder and the media are dereferenced just below.
    if (!session->info.opened || !session->media || !session->decoder) {
        status("Error!  The session cannot be opened: " + session->info.caption);
        status("FAILED!");
        return false;
    }
    // This borrows the session's media by plain pointer. Being declared after the session, it is
    // destroyed before it.
    KelVorakSealingSession sealing(session->decoder->getAudioDecoderGroup(), session->decoder->getVideoDecoder(),
                                   session->media.get());
    sealing.setProgressCallback(links.progress, links.context);
    sealing.setStatusCallback(links.status, links.context);
    const uint32_t keyLength = static_cast<uint32_t>(request.key.size());
    if (request.seal && !request.archiveLocation.empty()) {
        const std::vector<std::string> copies =
            sealing.archiveCopiesLosingPlainPortions(request.start, request.end, request.archiveLocation);
        // Without an ask function the answer counts as no, so a seal that would cost plain
        // recordings never runs unasked.
        if (!copies.empty() && !(links.ask && links.ask(ArchiveLossQuestion(copies)))) {
            status("Sealing cancelled: nothing was changed.");
            return false;
        }
    }
    if (request.seal && request.archiveLocation.empty()) {
        const std::vector<std::string> roots = ArchiveRootsHoldingSession(request.session, session->info.recordingsPath, request.configuredRoot);
        if (!roots.empty() && !(links.ask && links.ask(SealWithoutArchiveQuestion(roots)))) {
            status("Sealing cancelled: nothing was changed.");
            return false;
        }
    }
    const bool ok = request.seal ? sealing.sealTimeRange(request.start, request.end, request.key.data(), keyLength,
                                                         request.archiveLocation)
                                 : sealing.unsealTimeRange(request.start, request.end, request.key.data(), keyLength,
                                                           request.archiveLocation);
    AvDebugLogger::getInstance()->log(3, "Pellucan: %s %.0f to %.0f %s", request.seal ? "sealing" : "unsealing", request.start, request.end,
                                      ok ? "succeeded" : "failed");
    return ok;
}
