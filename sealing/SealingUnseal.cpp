// Unsealing a time range of the open session: the sealed files that overlap
// it are decrypted into the working directory and checked, then the
// transaction file puts the restored files in their places and removes the
// sealed ones.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/SealedCompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakMasterSealingKey.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/KelVorakUserSealingKey.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SideBySide.h"

namespace {

// Restores the sealed files that overlap a time range, without changing a recording until a
// checked transaction file exists. unsealTimeRange checks its arguments, takes the operation's
// lock and makes the working directory; unsealLocked then drives the rest. The search methods
// queue decryptions in a shared UnsealingWork, and runDecryptions turns those that succeed into
// moves and deletes. These are written as a transaction file, read back, compared and performed. A
// file that cannot be restored goes into leftSealed_ and the others continue, so a false result
// can also mean that part of the range was unsealed.
constexpr double kWholeDay = 1e12;
// Files decrypted at once at most (each runs threads of its own).
constexpr size_t kParallelDecryptions = 4;

// The extension is given without its dot: "sealedVideo" is compared with ".sealedVideo".
bool HasExtension(const std::string& path, const char* extension) {
    return plat::path::Extension(path) == std::string(".") + extension;
}

// Lengths in bytes, for AES-128, AES-192 and AES-256.
bool IsAesKeyLength(uint32_t length) { return length == 16 || length == 24 || length == 32; }

// The decoders hand out base class pointers, so the cast finds the sealed type. An object of
// neither sealed type gives false, the same answer as a damaged header.
template <typename File>
bool HeaderRead(File* file) {
    if (auto* audio = dynamic_cast<KelVorakSealedCompressedAudioFile*>(file)) return audio->headerWasRead();
    if (auto* video = dynamic_cast<SealedCompressedVideoFile*>(file)) return video->headerWasRead();
    return false;
}

// Sealed files of every decoder, as (path, start, end); header-damaged ones too.
struct SealedOnDisk {
    std::string path;
    // Must be tested before start and end are used; sealedBlocks skips the entries where it is
    // false.
    bool headerRead;
    double start;
    double end;
};

template <typename File>
void AddSealed(const std::list<File*>& files, const char* extension, std::vector<SealedOnDisk>* out) {
    for (File* file : files) {
        if (!HasExtension(file->getPath(), extension)) continue;
        const bool read = HeaderRead(file);
        const double start = file->getStartTime();
        out->push_back({file->getPath(), read, start, start + static_cast<double>(file->getDuration())});
    }
}

// Either decoder may be null and then adds nothing.
std::vector<SealedOnDisk> AllSealed(AudioDecoderGroup* audio, VideoDecoder* video) {
    std::vector<SealedOnDisk> sealed;
    if (video) {
        std::list<CompressedVideoFile*> files;
        // The limits lie far outside the times of a day, so the range is meant to leave no file
        // out.
        video->getAllFilesInTimeRange(-kWholeDay, kWholeDay, &files, false);
        AddSealed(files, "sealedVideo", &sealed);
    }
    const int count = audio ? audio->getDecoderCount() : 0;
    for (int channel = 0; channel < count; ++channel) {
        AudioDecoder* decoder = audio->getDecoder(channel);
        // A missing channel is passed over here, while unsealAudioFiles treats it as a failure.
        if (!decoder) continue;
        std::list<CompressedAudioFile*> files;
        decoder->getAllFilesInTimeRange(-kWholeDay, kWholeDay, &files, false);
        AddSealed(files, "sealedAudio", &sealed);
    }
    return sealed;
}

}  // namespace

// Merges the spans of video and audio files into blocks that are sorted and do not overlap.
std::vector<std::pair<double, double>> KelVorakSealingSession::sealedBlocks() const {
    std::vector<std::pair<double, double>> spans;
    for (const SealedOnDisk& file : AllSealed(audio_, video_))
        if (file.headerRead) spans.emplace_back(file.start, file.end);
    // Sorted by start, which lets the loop compare a span with the last block alone.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> blocks;
    for (const auto& span : spans) {
        // With a tolerance under 10, the spans 0 to 10, 10 to 20 and 30 to 40 give the blocks 0 to
        // 20 and 30 to 40.
        if (!blocks.empty() && span.first <= blocks.back().second + kEdgeTolerance) {
            // The larger end is kept because a span may lie inside the block: 5 to 8 must not
            // shorten 0 to 20.
            blocks.back().second = std::max(blocks.back().second, span.second);
        } else {
            blocks.push_back(span);
        }
    }
    return blocks;
}

// Besides the report, the entry in leftSealed_ makes unsealLocked return false at its end, even
// when all else worked.
void KelVorakSealingSession::leaveSealed(const std::string& path, const std::string& reason) {
    leftSealed_.push_back(path);
    status("   Left sealed: \"" + path + "\": " + reason);
}

// Checks and queues; the decrypting itself is done later by runDecryptions. A problem with one
// sealed file leaves that file sealed and the loop goes on. The result is false only for a
// decodable object under a sealed name, and then nothing of this list is queued.
template <typename File>
bool KelVorakSealingSession::unsealFiles(const std::list<File*>& files, const char* extension,
                                         const std::vector<const char*>& plainExtensions,
                                         UnsealingWork* work, std::vector<TransactionFileEntry>* moves) {
    // First every name and place is checked, before anything is decrypted.
    struct Candidate {
        std::string path;
        std::unique_ptr<KelVorakEncryptedMediaFile> sealed;
        std::string destination;
    };
    std::vector<Candidate> candidates;
    std::vector<std::string> places;  // canonical destinations taken in this list
    for (File* file : files) {
        const std::string path = file->getPath();
        if (!HasExtension(path, extension)) continue;  // plain files in the range are left alone
        if (file->isDecodable()) return false;          // a sealed name on a plain file object
        bool read = false;
        auto sealed = std::make_unique<KelVorakEncryptedMediaFile>(path, &read);
        if (!read) {
            leaveSealed(path, "its header cannot be read (" + sealed->errorText() + ")");
            continue;
        }
        std::string name;
        // The name in the header must be the sealed file's own name with one of the plain
        // extensions. For a.sealedAudio with .mp3 and .asr, "a.mp3" and "a.asr" are accepted and
        // "b.mp3" is not, so the header settles the extension but not the folder or the base name.
        for (const char* plain : plainExtensions) {
            const std::string candidate = plat::path::ReplaceExtension(plat::path::FileName(path), plain);
            if (sealed->originalFileNameIs() == candidate) name = candidate;
        }
        if (name.empty()) {
            leaveSealed(path, "its header names \"" + sealed->originalFileNameIs() + "\", not \"" +
                                  plat::path::ReplaceExtension(plat::path::FileName(path), plainExtensions.front()) +
                                  "\"");
            continue;
        }
        const std::string destination = plat::path::Join(plat::path::Parent(path), name);
        std::string canonical;
        // Two spellings of one place compare equal in canonical form. Where it cannot be resolved,
        // the path as built is used instead.
        if (!plat::fs::CanonicalPath(destination, &canonical)) canonical = destination;
        // Two sealed files for one destination would collide in the moves; the first in the list
        // keeps the place.
        if (std::find(places.begin(), places.end(), canonical) != places.end()) {
            leaveSealed(path, "another sealed file restores to \"" + destination + "\"");
            continue;
        }
        places.push_back(canonical);
        // A file already at the destination is not replaced, whatever it holds; the sealed file
        // stays.
        if (plat::fs::Exists(destination)) {
            leaveSealed(path, "\"" + destination + "\" is in the way of its restored file");
            continue;
        }
        candidates.push_back({path, std::move(sealed), destination});
    }
    // Taken after the checks, so that progress counts what will be decrypted: of five sealed files
    // with two left sealed, the total is 3.
    const int total = static_cast<int>(candidates.size());
    int done = 0;
    for (Candidate& candidate : candidates) {
        auto decryption = std::make_unique<Decryption>();
        // Must be read before the next line, which moves the sealed file out of the candidate and
        // leaves a null pointer there.
        decryption->shownName = candidate.sealed->outputFileNameIs();
        decryption->sealed = std::move(candidate.sealed);
        decryption->path = candidate.path;
        decryption->destination = candidate.destination;
        // All restored files share one working directory. The counter runs on through the video
        // and audio lists, so equal names from two channels stay apart, as in Restored0001-a.mp3
        // and Restored0002-a.mp3.
        decryption->restored =
            plat::Format("Restored%04d-%s", ++work->restored, plat::path::FileName(candidate.destination).c_str());
        // Points into the caller's UnsealingWork, which must outlive the decryption;
        // runDecryptions appends the finished move through it.
        decryption->moves = moves;
        decryption->done = ++done;
        decryption->total = total;
        queueDecryption(work, std::move(decryption));
    }
    return true;
}

// Opens a new report list after each decryption, so that what the search reports next falls
// between this decryption and the following one. Together with the first list from unsealLocked
// there is one more report list than there are decryptions, and runDecryptions relies on that.
void KelVorakSealingSession::queueDecryption(UnsealingWork* work, std::unique_ptr<Decryption> decryption) {
    work->decryptions.push_back(std::move(decryption));
    work->reports.emplace_back();
    deferReportsOfThisThread(&work->reports.back());
}

// The decryptions may finish in any order, but this thread waits for them in the order they were
// queued, so reports, moves and progress come out the same from run to run.
void KelVorakSealingSession::runDecryptions(UnsealingWork* work, const uint8_t* key, uint32_t keyLength,
                                            const std::string& workingDirectory) {
    // Each decryption streams its reading, cipher, hash and writing through
    // threads of its own, into a file of its own name.
    const size_t count = work->decryptions.size();
    std::mutex mutex;
    std::condition_variable finished;
    const auto decryptOne = [&](size_t i) {
        Decryption& d = *work->decryptions[i];
        // Each restored file is flushed as it is written; the folder once,
        // below, when all are.
        d.sealed->setFolderFlushedByCaller(true);
        const bool decrypted = d.sealed->decrypt(key, keyLength, workingDirectory, d.restored);
        // Taken after the decryption, so the lock does not make the files wait for each other. It
        // guards the two flags that the loop below waits on.
        std::lock_guard<std::mutex> lock(mutex);
        d.decrypted = decrypted;
        d.finished = true;
        finished.notify_all();
    };
    // Declared after the mutex, the condition variable and decryptOne, which it uses, so it is
    // destroyed before them.
    const sealing::SideBySide decryptors(count, kParallelDecryptions, decryptOne);

    auto reports = work->reports.begin();
    for (size_t i = 0; i < count; ++i, ++reports) {
        // First what the search reported before it came to this file, then the file's own lines.
        giveDeferredReports(*reports);
        Decryption& d = *work->decryptions[i];
        status("   Unsealing file : \"" + d.shownName + "\"");
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The test of the flag covers a decryption that finished before the wait began, as
            // well as a wake-up meant for another file.
            finished.wait(lock, [&] { return d.finished; });
        }
        if (d.decrypted) {
            // Size and hash come from the sealed file's own record of its original, and are what
            // MoveIdempotent compares with.
            d.moves->push_back({plat::path::Join(workingDirectory, d.restored), d.destination,
                                d.sealed->originalLengthIs(), d.sealed->originalHashIs()});
            // Added only after a successful decryption, so a sealed file that could not be
            // restored does not get into the list of deletes.
            work->sealedPaths.push_back(d.path);
        } else {
            leaveSealed(d.path, d.sealed->errorText());
        }
        progress(nullptr, d.done, d.total);
    }
    // The list left over holds what was reported after the last decryption was queued: with three
    // decryptions it is the fourth. It also exists when there were none.
    if (reports != work->reports.end()) giveDeferredReports(*reports);
    if (count > 0 && !plat::fs::SyncFolder(workingDirectory)) {
        // Not durable by name: none of them may be relied on, and none of
        // these plain copies of a sealed range may stay.
        for (auto& d : work->decryptions) {
            // A decryption that failed was already reported as left sealed in the loop above.
            if (!d->decrypted) continue;
            leaveSealed(d->path, "its restored file's folder cannot be flushed");
            const std::string restored = plat::path::Join(workingDirectory, d->restored);
            sealing::FileStep("remove restored file", restored);
            if (!plat::fs::RemoveFile(restored))
                status("   The restored file \"" + restored + "\" cannot be removed: " + std::strerror(errno));
        }
        // With the lists empty the transaction has nothing to move or delete, and the entries in
        // leftSealed_ make the unseal return false.
        work->videoMoves.clear();
        work->audioMoves.clear();
        work->sealedPaths.clear();
    }
}

bool KelVorakSealingSession::unsealVideoFiles(double start, double end, UnsealingWork* work) {
    // A session without video has nothing to unseal here, which is no failure.
    if (!video_) return true;
    progress("Selecting video files to unseal ...", -1, -1);
    std::list<CompressedVideoFile*> files;
    video_->getAllFilesInTimeRange(start, end, &files, false);
    progress("Unsealing video files ...", -1, -1);
    return unsealFiles(files, "sealedVideo", {".hxv"}, work, &work->videoMoves);
}

// Runs once for each channel. The channels append to the same audioMoves, but destinations are
// compared for duplicates within one channel's list.
bool KelVorakSealingSession::unsealAudioFilesOfChannel(AudioDecoder* decoder, double start, double end,
                                                       UnsealingWork* work) {
    progress("Selecting audio files to unseal ...", -1, -1);
    std::list<CompressedAudioFile*> files;
    decoder->getAllFilesInTimeRange(start, end, &files, false);
    progress("Unsealing audio files ...", -1, -1);
    return unsealFiles(files, "sealedAudio", {".mp3"}, work, &work->audioMoves);
}

bool KelVorakSealingSession::unsealAudioFiles(double start, double end, UnsealingWork* work) {
    const int count = audio_ ? audio_->getDecoderCount() : 0;
    bool ok = true;
    for (int channel = 0; channel < count; ++channel) {
        AudioDecoder* decoder = audio_->getDecoder(channel);
        // Ends the search at once, unlike a failure inside a channel, after which the remaining
        // channels are still searched.
        if (!decoder) return false;
        status(plat::Format("Processing audio channel %d ...", channel));
        // The call stands before "&& ok" so that it runs even after an earlier channel failed; the
        // other way round it would be skipped.
        ok = unsealAudioFilesOfChannel(decoder, start, end, work) && ok;
    }
    return unsealFilesBesideDecoders(start, end, work) && ok;
}

// Handles the files that no decoder lists, found by path for the day and filtered by range here.
bool KelVorakSealingSession::unsealFilesBesideDecoders(double start, double end, UnsealingWork* work) {
    struct Kind {
        std::vector<std::string> paths;
        const char* line;
        const char* extension;
        std::vector<const char*> plainExtensions;
    };
    const Kind kinds[] = {
        {mixFilesOfDay("sealedMix"), "Processing the recorder's mix files ...", "sealedMix", {".mix"}},
        {speechCopiesOfDay("sealedAudio"), "Processing the speech-recognition copies ...", "sealedAudio",
         {".mp3", ".asr"}},
    };
    bool ok = true;
    for (const Kind& kind : kinds) {
        // The sealed placeholders read their span from the sealed header;
        // one whose header cannot be read meets no range and stays.
        std::vector<std::unique_ptr<KelVorakSealedCompressedAudioFile>> owned;
        std::list<KelVorakSealedCompressedAudioFile*> files;
        for (const std::string& path : kind.paths) {
            auto file = std::make_unique<KelVorakSealedCompressedAudioFile>(path);
            if (!file->headerWasRead()) {
                leaveSealed(path, "its header cannot be read");
                continue;
            }
            if (!file->overlapsTimeRange(start, end, false)) continue;
            files.push_back(file.get());
            owned.push_back(std::move(file));
        }
        // A kind with no file in the range is passed over without a status line.
        if (files.empty()) continue;
        status(kind.line);
        progress("Unsealing audio files ...", -1, -1);
        ok = unsealFiles(files, kind.extension, kind.plainExtensions, work,
                         &work->audioMoves) &&
             ok;
    }
    return ok;
}

// Needs a key whose master key is available. When it is not, this returns before the session's
// state is reset, so cleanupFailed_ and leftSealed_ keep the values of the operation before.
bool KelVorakSealingSession::unsealTimeRange(double start, double end, const KelVorakUserSealingKey* key,
                                             const std::string& archiveLocation) {
    const KelVorakMasterSealingKey* master = key ? key->masterKeyIs() : nullptr;
    if (!master) {
        status("Starting unsealing process ...");
        status("Error!  The sealing key's passphrase has not been given.");
        status("FAILED!");
        return false;
    }
    return unsealTimeRange(start, end, master->keyIs(), master->keyLengthIs(), archiveLocation);
}

bool KelVorakSealingSession::unsealTimeRange(double start, double end, const uint8_t* key, uint32_t keyLength,
                                             const std::string& archiveLocation) {
    cleanupFailed_ = false;
    leftSealed_.clear();
    status("Starting unsealing process ...");
    std::string message;
    // Written as a negation so that a NaN limit is refused too. Start equal to end is allowed.
    if (!session_ || !key || !IsAesKeyLength(keyLength) || !(start <= end))
        message = "No session, no usable key or no time range.";
    // The operation begins only when the arguments passed. Otherwise beginOperation supplies the
    // message when it gives no lock; the lock is held until this method returns and so covers
    // unsealLocked.
    const auto lock = message.empty() ? beginOperation(false, &message) : nullptr;
    if (!lock) {
        status("Error!  " + message);
        status("FAILED!");
        return false;
    }
    archiveLocation_ = archiveLocation;
    status("Creating working directory ...");
    std::string work;
    if (!createWorkingDirectory(&work)) {
        status("Error!  The working directory \"" + work + "\" cannot be made.");
        status("FAILED!");
        return false;
    }
    return unsealLocked(start, end, key, keyLength, work);
}

// Expects the caller to hold the operation's lock and to have made the working directory work.
bool KelVorakSealingSession::unsealLocked(double start, double end, const uint8_t* key, uint32_t keyLength,
                                          const std::string& work) {
    // First every file to decrypt is found (the reports kept back), then the
    // files are decrypted side by side and the reports given in order.
    UnsealingWork files;
    // The first report list has to exist before anything is queued; it takes what is reported
    // ahead of the first decryption.
    files.reports.emplace_back();
    deferReportsOfThisThread(&files.reports.back());
    status("Processing video files ...");
    bool ok = unsealVideoFiles(start, end, &files);
    if (!ok) status("FAILED!");
    if (ok) {
        status("Processing audio files ...");
        ok = unsealAudioFiles(start, end, &files);
        if (!ok) status("FAILED!");
    }
    // Sealed files that no range finds (their header cannot be read) stay too.
    for (const SealedOnDisk& file : AllSealed(audio_, video_))
        if (!file.headerRead) leaveSealed(file.path, "its header cannot be read");
    // Ends the holding back, so that the status lines of runDecryptions and the steps after it go
    // out directly.
    deferReportsOfThisThread(nullptr);
    // Also runs when the search failed, because the reports kept back are given there. The files
    // it restores are then removed below.
    runDecryptions(&files, key, keyLength, work);
    UnsealingTransaction lists;
    lists.sealedDeletes = files.sealedPaths;
    lists.videoMoves = files.videoMoves;
    lists.audioMoves = files.audioMoves;
    std::string path;
    if (ok) {
        status("Creating transaction finalization file ...");
        ok = createDecryptionCompleteFile(work, lists, &path);
        if (!ok) status("FAILED!");
    }
    if (!ok) {
        // Nothing of the recordings has changed: the restored files go.
        removeMadeFiles(work);
        return false;
    }

    status("Reading back transaction finalization file ...");
    UnsealingTransaction readBack;
    std::string reason;
    // Equality is asked for as well as readability, since the file is what a recovery would work
    // from. The reason stays empty when the file reads well but differs.
    if (!readDecryptionCompleteFile(path, &readBack, &reason) || !(readBack == lists)) {
        if (reason.empty()) reason = "it differs from the lists that were written";
        status("   The transaction file does not read back: " + reason + ".");
        // Never performed: the sealed files are all in place, and the restored
        // files go with the transaction file (which goes first).
        if (removeMadeFiles(work))
            status("   Nothing of the recordings was changed; the files the unseal made are removed.");
        else
            status("   Nothing of the recordings was changed.");
        status("FAILED!");
        return false;
    }
    status("Moving, copying, and deleting to complete unsealing transaction ...");
    std::string conflict;
    // Performs the lists as read back, so this run does what a recovery from the same file would
    // do.
    if (!completeUnsealingTransaction(readBack, nullptr, nullptr, &conflict)) {
        // An empty conflict means that a step failed without one being found. In both cases the
        // transaction file and the working directory stay.
        if (!conflict.empty())
            status("   Stopped: " + conflict + ". Everything is kept for \"Recover Unsealing Session\".");
        status("FAILED!");
        return false;
    }
    status("Removing transaction finalization file ...");
    // The transaction file goes before the rest of the directory: while it exists, it still lists
    // steps to perform. If its removal fails, the directory is kept.
    bool cleaned = removeDecryptionCompleteFile(work);
    if (cleaned) {
        status("Removing working directory ...");
        cleaned = removeWorkingDirectory();
    }
    // No failure of the unseal, as the restored files are in place by now; cleanupFailed_ records
    // what is left to clear.
    if (!cleaned) {
        cleanupFailed_ = true;
        status("Unsealed; clean-up of the working directory failed (\"" + work +
               "\"). \"Remove Working Directory\" clears it.");
    }
    // The transaction is complete here, but false tells the caller that part of the range is still
    // sealed.
    if (!leftSealed_.empty()) {
        status(plat::Format("Not every file was unsealed: %zu sealed file(s) left in place.", leftSealed_.size()));
        return false;
    }
    return true;
}
