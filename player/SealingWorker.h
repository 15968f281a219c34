#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/PlayerSession.h"
#include "sealing/KelVorakSealingSession.h"

namespace plat {
class Event;
}

// The start parameter of one seal or unseal, made by the command on the GUI
// thread and owned by the worker: the range, the archiver location, the
// session to work on, and a copy of the master key's bytes, wiped when the
// request goes (a Validate while the operation runs replaces the window's
// key, never these bytes).
struct SealingThreadRequest {
    bool seal = true;
    double start = 0.0, end = 0.0;
    std::string archiveLocation;
    SessionRequest session;
    // The player's configured root path, where archives are looked for as
    // well as under the session's own root path.
    std::string configuredRoot;
    std::vector<uint8_t> key;
    SealingThreadRequest() = default;
    ~SealingThreadRequest();
    SealingThreadRequest(const SealingThreadRequest&) = delete;
    SealingThreadRequest& operator=(const SealingThreadRequest&) = delete;
};

// How the worker reaches the program: its reports (called on the worker,
// they only post), a question for the user (asked on the GUI thread while
// the worker waits for the answer; true for yes) and the event playback sets
// once it has let go of the session's files.
struct SealingWorkerLinks {
    void* context = nullptr;
    SealingProgressCallback progress = nullptr;
    SealingStatusCallback status = nullptr;
    std::function<bool(const std::string& question)> ask;
    std::shared_ptr<plat::Event> sessionReleased;
};

// The body of the sealing worker: waits until playback has let go of the
// session, opens the session's media anew for itself (nothing else reads
// them meanwhile), asks before a seal that would delete archive copies
// holding plain recordings outside the range, and before a seal without an
// archiver location of a session that has an archive copy, and runs the
// seal or unseal,
// which reports through the links. The session is opened again by the
// window afterwards. True when the operation reported success.
bool RunSealingOperation(const SealingThreadRequest& request, const SealingWorkerLinks& links);

// The question asked before such a seal.
std::string ArchiveLossQuestion(const std::vector<std::string>& copies);

// The archive roots under the session's root path and the player's
// configured root (their archive sets) that hold recordings of the
// session's day beside the session's own root: where a seal without an
// archiver location leaves plain copies of the range. Reads the disk.
std::vector<std::string> ArchiveRootsHoldingSession(const SessionRequest& session,
                                                    const std::string& sessionRecordings,
                                                    const std::string& configuredRoot);
// The question asked before a seal without an archiver location when there
// are such roots.
std::string SealWithoutArchiveQuestion(const std::vector<std::string>& roots);
