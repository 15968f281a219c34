#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "player/CopySegments.h"
#include "player/PlayerSession.h"
#include "sealing/KelVorakSealingSession.h"

// One copy of segments of a session, handed to the copying worker. The
// worker opens the session's media objects of its own (the playback
// objects stay the player's), so playback may go on while it copies; the
// recordings folder's lock keeps a seal or unseal away meanwhile.
struct CopyJob {
    std::vector<CopySegment> segments;  // in time order
    std::string destination;
    bool audioOnly = false;
    bool excludeUserAnnotations = false;
    bool mixDown = false;
    bool autoLoad = false;
    // The session: its resolved archive root as rootPath, location and day.
    SessionRequest session;
    // Local time minus UTC of the times shown in the lines, in seconds.
    int32_t utcOffsetSeconds = 0;
    // The session's annotations as they were when the copy started, taken
    // on the GUI thread (the list may change while the copy runs).
    std::unique_ptr<player::ChxSession> annotations;
    // Where the mix-down program lies ("" for the player's own folder), and
    // where the private per-segment folders of a mix-down are made ("" for
    // $TMPDIR, else /tmp).
    std::string programFolder;
    std::string temporaryRoot;
};

// How a copy ended.
struct CopyOutcome {
    // Everything was copied, mixed and written.
    bool succeeded = false;
    // One line per thing that failed.
    std::vector<std::string> failures;
    // Temporary copies left after a failed or impossible mix-down.
    std::vector<std::string> keptTemporaryCopies;
};

// Runs the copy on the calling thread, reporting through the two callbacks
// (status lines and the step text with progress; context passed back):
// for each segment its media (copyTimeRange into the destination, or with
// mixDown into a private "HX_" folder mixed down into the destination),
// its annotations with their "Copy Started" and "Copy Stopped" markers;
// then the annotation database under "<destination>/Databases". Ends with
// "Copy Complete" only when everything succeeded, otherwise the failures
// are listed. The re-opening (autoLoad) is the caller's, on its GUI thread.
CopyOutcome RunCopyJob(CopyJob& job, SealingStatusCallback status, SealingProgressCallback progress, void* context);
