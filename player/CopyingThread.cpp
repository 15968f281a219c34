// The copying worker: segments of the open session copied into a new root
// laid out like a recording root, optionally mixed down, with one
// annotation database for the whole copy.
#include "player/CopyingThread.h"

#include <cstdlib>

#include "CommonLibrary/FolderWalk.h"
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "player/MixDownProgram.h"

namespace {

// Reports of one copy through the caller's callbacks.
struct Reporter {
    // Either callback may be null, and its reports are then dropped. context is handed back
    // untouched.
    SealingStatusCallback status;
    SealingProgressCallback progress;
    void* context;
    void Line(const std::string& text) const {
        // The text is often a temporary string, so a callback that needs it later has to copy it
        // during the call.
        if (status) status(context, text.c_str());
    }
    // The step text; it also lets the dialog's button close it.
    void Text(const std::string& text) const {
        if (progress) progress(context, text.c_str(), -1, -1, true);
    }
};

// Files below folder, folders not counted (the one walk: no linked folder
// entered, bounded).
size_t CountFiles(const std::string& folder) {
    size_t count = 0;
    // A missing folder counts as 0, which is the normal state before the first segment is copied.
    if (!plat::fs::IsDirectory(folder)) return 0;
    WalkFolderFiles(folder, true, [&count](const std::string&, const plat::fs::DirEntry&) { ++count; });
    return count;
}

// A private folder "HX_XXXXXX" (mode 0700) below root; "" when none could be made.
std::string MakeTemporaryFolder(const std::string& root) {
    std::string base = root;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR is treated like an unset one.
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = plat::path::Join(base, "HX_XXXXXX");
    // mkdtemp replaces the six X characters in place and makes the folder, so pattern must be
    // writable and afterwards holds the real path.
    if (!mkdtemp(pattern.data())) return "";
    return pattern;
}

}  // namespace

// Two problems end the job at once: a session that does not open and a destination that touches
// the session's folder. Later failures are collected while the work goes on as far as it can, so
// one bad segment does not cost the user the others.
CopyOutcome RunCopyJob(CopyJob& job, SealingStatusCallback status, SealingProgressCallback progress, void* context) {
    const Reporter report{status, progress, context};
    CopyOutcome outcome;
    // Success is judged at the end by whether failures is empty, so a problem that should make the
    // copy count as failed has to go through here; report.Line alone does not do that.
    const auto fail = [&](const std::string& what) {
        outcome.failures.push_back(what);
        report.Line("FAILED: " + what);
    };

    SessionRequest request = job.session;
    // Changed on a local copy, so job.session keeps the caller's settings. The worker needs one
    // fixed opening of the session, without refresh or auto-load.
    request.autoRefresh = false;
    request.autoloadSession = false;
    const std::unique_ptr<PlayerSession> opened = OpenPlayerSession(request);
    if (!opened->info.opened || !opened->media || !opened->decoder) {
        fail("The session " + request.location + " could not be opened under " + request.rootPath + ".");
        report.Text("Copy FAILED");
        return outcome;
    }
    std::string refusal;
    // Checked again here against the archive root of the session as it was really opened. Only
    // kSessionFolder stops the job; a folder that already holds files is a question for the
    // dialog, not for the worker.
    if (CheckCopyDestination(job.destination, opened->info.archiveRoot, &refusal) == DestinationCheck::kSessionFolder) {
        fail(refusal);
        report.Text("Copy FAILED");
        return outcome;
    }
    // sealing works on objects reached through opened. opened is declared first and therefore
    // destroyed last, an order that must be kept.
    KelVorakSealingSession sealing(opened->decoder->getAudioDecoderGroup(), opened->decoder->getVideoDecoder(),
                                   opened->media.get());
    sealing.setProgressCallback(progress, context);
    sealing.setStatusCallback(status, context);

    // With an empty object in place of null, the range calls below need no test of their own.
    if (!job.annotations) job.annotations = std::make_unique<player::ChxSession>();
    const std::string location = opened->media->getLocationName();
    const std::string date = MixDownDate(request.year, request.month, request.day);
    std::unique_ptr<player::ChxSession> copy;
    for (const CopySegment& segment : job.segments) {
        const std::string name = "Segment " + CopySegmentList::EntryText(segment, job.utcOffsetSeconds);
        if (!plat::fs::CreateDirectories(job.destination)) {
            fail("The folder " + job.destination + " could not be made.");
            // All segments share the destination, so trying the next one would fail the same way.
            // The code after the loop still runs.
            break;
        }
        std::string folder = job.destination;
        if (job.mixDown) {
            folder = MakeTemporaryFolder(job.temporaryRoot);
            if (folder.empty()) {
                fail(name + ": no temporary folder could be made for its mix-down.");
                // This skips the segment's annotations too, since they are gathered further down.
                continue;
            }
        }
        const std::string recordings = plat::path::Join(folder, "Recordings");
        // Without a mix-down the segments go into the same folder, so whether one brought anything
        // is seen by the growth: 5 files before and 5 after means empty, 5 and then 7 does not.
        // With a mix-down the folder is new and the count starts at 0.
        const size_t before = CountFiles(recordings);
        const bool copied = sealing.copyTimeRange(segment.start, segment.end, folder, job.audioOnly);
        const bool empty = CountFiles(recordings) == before;
        if (!copied) fail(name + ": its media could not all be copied (the lines above name the files).");
        // A segment without media is reported but is not a failure, so the copy can still succeed.
        if (empty && copied) report.Line(name + " holds no unsealed media: nothing was copied for it.");

        if (!copy) {
            // The first segment to get this far creates the annotation copy, which copy then owns;
            // later ones are added to it. This happens even when the segment's media was empty or
            // incomplete.
            copy.reset(job.annotations->CreateCopyForRange(segment.start, segment.end, true));
            // Annotations without a location, such as the empty stand-by object made above, take
            // location and day from the request.
            if (copy->GetLocation().empty()) {
                copy->SetLocation(request.location);
                copy->SetDate(request.year, request.month, request.day);
            }
        } else {
            copy->CopyRangeInto(job.annotations.get(), segment.start, segment.end, true);
        }
        if (job.excludeUserAnnotations) copy->RemoveUserAnnotations();

        // Without a mix-down the media already lies in the destination, and the segment is done.
        if (!job.mixDown) continue;
        if (empty) {
            // Nothing to mix: the private folder holds only empty folders.
            RemoveCopyRoot(folder);
            continue;
        }
        if (!copied) {
            // A part of the segment is missing: its mix would not be the
            // segment's; the copy stays for the user to look at.
            outcome.keptTemporaryCopies.push_back(folder);
            report.Line(name + ": not mixed; its copy stays in " + folder);
            continue;
        }
        std::string program;
        if (!FindMixDownProgram(job.programFolder, &program)) {
            fail(name + ": the mix-down program " + program + " is missing; its copy stays in " + folder);
            // The copied media is kept and its folder listed in the outcome, so the caller can
            // tell the user where it is.
            outcome.keptTemporaryCopies.push_back(folder);
            continue;
        }
        report.Text("Mixing ...");
        report.Line("Mixing down to a single audio file ...");
        int exitCode = 0;
        const bool mixed = MixDownCopiedSession(job.programFolder, folder, location, date, job.destination, true,
                                                &exitCode);
        // Only reports the step: the annotations were gathered above and are written after the
        // loop.
        report.Text("Copying Annotations");
        report.Line("Copying annotations ...");
        if (mixed) {
            report.Line("Mixing successful.");
        } else {
            report.Line("Mixing FAILED!");
            // A failed mix does not end the loop; the next segment gets its own private folder.
            outcome.keptTemporaryCopies.push_back(folder);
            fail(name + ": mixing failed (" + mixdownoutcome::ExitMeaning(exitCode) + "); its copy stays in " + folder);
        }
    }

    report.Text("Writing annotations ...");
    // copy is null when no segment reached the annotation step, and then no database is written.
    // Otherwise one database covers the segments gathered, even if some of them failed.
    if (copy) {
        const std::string databases = plat::path::Join(job.destination, "Databases");
        if (!plat::fs::CreateDirectories(databases)) {
            fail("The folder " + databases + " could not be made; the annotations were not written.");
        } else if (!player::ChxSession::SaveToFolder(databases, copy.get(), 0.0, 0.0)) {
            fail("The annotations could not be written to " + databases + ": " + copy->GetLastError());
        }
    }
    outcome.succeeded = outcome.failures.empty();
    if (outcome.succeeded) {
        report.Text("Copy Complete");
        return outcome;
    }
    report.Text("Copy FAILED");
    report.Line("The copy is not complete. What failed:");
    // These lines were already reported when they happened; they are repeated so that they stand
    // together at the end.
    for (const std::string& failure : outcome.failures) report.Line("   " + failure);
    return outcome;
}
