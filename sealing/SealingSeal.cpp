// Sealing a time range of the open session: the splits and sealed files in
// the working directory, their checks, then the transaction file that
// replaces the plain recordings of the range by the sealed ones.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakMasterSealingKey.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/KelVorakUserSealingKey.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealedFileCheck.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SideBySide.h"

namespace {

bool InFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool IsAesKeyLength(uint32_t length) { return length == 16 || length == 24 || length == 32; }

// Files sealed at once at most (each runs four threads of its own).
constexpr size_t kParallelSeals = 4;

}  // namespace

bool KelVorakSealingSession::checkArchiveLocation(const std::string& archiveLocation, std::string* message) const {
    if (archiveLocation.empty()) return true;
    // The transaction file names the archive by this path, and its reader
    // takes only a full one: a relative path would be refused only once
    // everything is sealed in the working directory.
    if (archiveLocation[0] != '/') {
        *message = "The archive location \"" + archiveLocation +
                   "\" is not a full path (one that starts with \"/\"). Please choose the archive's folder.";
        return false;
    }
    const std::string sessionRoot = plat::path::Parent(session_ ? session_->getRecordingsPath() : std::string());
    std::string canonical;
    if (!plat::fs::CanonicalPath(archiveLocation, &canonical)) {
        *message = "The archive location \"" + archiveLocation + "\" cannot be resolved.";
        return false;
    }
    if (plat::fs::IsSameOrInside(archiveLocation, sessionRoot) || plat::fs::IsSameOrInside(sessionRoot, archiveLocation)) {
        *message = "The archive location \"" + archiveLocation + "\" is, holds or lies inside the session's folder \"" +
                   sessionRoot + "\". Please choose the archive's own folder.";
        return false;
    }
    return true;
}

std::vector<std::string> KelVorakSealingSession::archiveCopiesLosingPlainPortions(
    double start, double end, const std::string& archiveLocation) const {
    std::vector<std::string> copies;
    if (archiveLocation.empty()) return copies;
    const auto consider = [&](const std::string& path, double fileStart, double fileEnd) {
        if (fileStart >= start - kEdgeTolerance && fileEnd <= end + kEdgeTolerance) return;  // sealed whole
        const std::string copy = archivePathOf(archiveLocation, path);
        if (plat::fs::IsRegularFile(copy)) copies.push_back(copy);
    };
    if (video_) {
        std::list<CompressedVideoFile*> files;
        video_->getAllFilesInTimeRange(start, end, &files, false);
        for (CompressedVideoFile* file : files)
            if (file->isDecodable()) consider(file->getPath(), file->getStartTime(), file->getEndTime());
    }
    const int count = audio_ ? audio_->getDecoderCount() : 0;
    for (int channel = 0; channel < count; ++channel) {
        AudioDecoder* decoder = audio_->getDecoder(channel);
        if (!decoder) continue;
        std::list<CompressedAudioFile*> files;
        decoder->getAllFilesInTimeRange(start, end, &files, false);
        for (CompressedAudioFile* file : files)
            if (file->isDecodable()) consider(file->getPath(), file->getStartTime(), file->getEndTime());
    }
    std::vector<std::string> besides = mixFilesOfDay("mix");
    for (const char* extension : {"mp3", "asr"})
        for (std::string& path : speechCopiesOfDay(extension)) besides.push_back(std::move(path));
    for (const std::string& path : besides) {
        KelVorakMp3CompressedAudioFile file(path, true);
        if (file.getDuration() > 0.0f && file.overlapsTimeRange(start, end, false))
            consider(path, file.getStartTime(), file.getEndTime());
    }
    return copies;
}

bool KelVorakSealingSession::syncParts(const SplitPlan& plan, size_t firstPart, size_t firstDelete,
                                       const std::string& workingDirectory) {
    bool ok = true;
    // The working directory, and its copies' folder when parts went there.
    std::set<std::string> folders = {workingDirectory};
    for (size_t i = firstPart; i < plan.partsToMove.size(); ++i) {
        ok = plat::fs::SyncFile(plan.partsToMove[i].partPath) && ok;
        folders.insert(plat::path::Parent(plan.partsToMove[i].partPath));
    }
    for (size_t i = firstDelete; i < plan.filesToDelete.size(); ++i) {
        if (!InFolder(plan.filesToDelete[i], workingDirectory)) continue;
        ok = plat::fs::SyncFile(plan.filesToDelete[i]) && ok;
        folders.insert(plat::path::Parent(plan.filesToDelete[i]));
    }
    for (const std::string& folder : folders) ok = plat::fs::SyncFolder(folder) && ok;
    return ok;
}

bool KelVorakSealingSession::sealRecords(SealingWork* work, size_t first, const uint8_t* key, uint32_t keyLength,
                                         const std::vector<size_t>& groupStarts, const char* sealingText) {
    // Files are sealed side by side (each already streams its reading,
    // cipher, hashes and writing through threads of its own); their status
    // lines and progress come here, on the operation's thread, in order.
    struct Result {
        bool finished = false;
        bool sealed = false;
        uint64_t size = 0;
        std::string sha256, reason;
    };
    const size_t count = work->plan.records.size() - first;
    std::vector<Result> results(count);
    std::mutex mutex;
    std::condition_variable finished;
    const auto sealOne = [&](size_t i) {
        KelVorakEncryptedMediaFile& record = *work->plan.records[first + i];
        Result result;
        // Each sealed file is flushed as it is written; their folders once,
        // below, when all are.
        record.setFolderFlushedByCaller(true);
        result.sealed = record.encrypt(key, keyLength, "", "");
        if (result.sealed) {
            result.sealed = sealing::VerifySealedFile(record, key, keyLength, &result.size, &result.sha256, &result.reason);
        } else {
            result.reason = record.errorText();
        }
        result.finished = true;
        std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(result);
        finished.notify_all();
    };
    const sealing::SideBySide sealers(count, kParallelSeals, sealOne);

    bool ok = true;
    // Progress is counted per group (a channel's files), as the groups were made.
    size_t groupStart = 0, groupEnd = 0;
    progress(sealingText, -1, -1);
    for (size_t i = 0; i < count; ++i) {
        if (i == groupEnd) {
            groupStart = i;
            groupEnd = count;
            for (size_t start : groupStarts)
                if (start - first > groupStart) {
                    groupEnd = start - first;
                    break;
                }
            if (i > 0) progress(sealingText, -1, -1);
        }
        KelVorakEncryptedMediaFile& record = *work->plan.records[first + i];
        status("   Sealing file : \"" + record.inputFileNameIs() + "\"");
        Result result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return results[i].finished; });
            result = results[i];
        }
        if (result.sealed)
            work->moves.push_back({plat::path::Join(record.outputFolderIs(), record.outputFileNameIs()),
                                   plat::path::Join(record.originalFolderIs(), record.outputFileNameIs()), result.size,
                                   result.sha256});
        ok = ok && result.sealed;
        progress(nullptr, static_cast<int>(i - groupStart + 1), static_cast<int>(groupEnd - groupStart));
        if (!result.sealed) {
            status("   " + result.reason);
            status("   FAILED!");
        }
    }
    std::set<std::string> folders;
    for (size_t i = first; i < work->plan.records.size(); ++i) folders.insert(work->plan.records[i]->outputFolderIs());
    for (const std::string& folder : folders) ok = plat::fs::SyncFolder(folder) && ok;
    return ok;
}

bool KelVorakSealingSession::sealVideoFiles(double start, double end, const uint8_t* key, uint32_t keyLength,
                                            const std::string& workingDirectory, SealingWork* work,
                                            std::vector<std::string>* archiveList,
                                            const std::function<void()>& partsDurable) {
    if (!video_) {
        if (partsDurable) partsDurable();
        return true;
    }
    std::list<CompressedVideoFile*> files;
    video_->getAllFilesInTimeRange(start, end, &files, false);
    progress("Splitting video files ...", -1, -1);
    const size_t firstRecord = work->plan.records.size();
    const size_t firstPart = work->plan.partsToMove.size();
    const size_t firstDelete = work->plan.filesToDelete.size();
    bool ok = true;
    for (CompressedVideoFile* file : files) {
        if (!file->isDecodable()) continue;  // sealed already: left alone, its archive copy too
        ok = processSplittingForOneVideoFile(file, start, end, workingDirectory, &work->plan, false) && ok;
        addArchivedCopyToDeleteList(file->getPath(), archiveList);
        file->closeFile();
    }
    ok = syncParts(work->plan, firstPart, firstDelete, workingDirectory) && ok;
    if (!ok) return false;
    if (partsDurable) partsDurable();
    return sealRecords(work, firstRecord, key, keyLength, {}, "Sealing video files ...");
}

bool KelVorakSealingSession::splitAudioFilesOfChannel(AudioDecoder* decoder, double start, double end,
                                                      const std::string& workingDirectory, SealingWork* work,
                                                      std::vector<std::string>* archiveList) {
    std::list<CompressedAudioFile*> files;
    decoder->getAllFilesInTimeRange(start, end, &files, false);
    progress("Splitting audio files ...", -1, -1);
    bool ok = true;
    for (CompressedAudioFile* file : files) {
        if (!file->isDecodable()) continue;
        ok = processSplittingForOneAudioFile(file, start, end, workingDirectory, &work->plan, false) && ok;
        addArchivedCopyToDeleteList(file->getPath(), archiveList);
        file->closeFile();
    }
    return ok;
}

bool KelVorakSealingSession::sealAudioFiles(double start, double end, const uint8_t* key, uint32_t keyLength,
                                            const std::string& workingDirectory, SealingWork* work,
                                            std::vector<std::string>* archiveList) {
    // Every channel is split first, then the pieces of all channels are
    // sealed together, so that channels are sealed side by side.
    const int count = audio_ ? audio_->getDecoderCount() : 0;
    const size_t firstRecord = work->plan.records.size();
    const size_t firstPart = work->plan.partsToMove.size();
    const size_t firstDelete = work->plan.filesToDelete.size();
    std::vector<size_t> channelStarts;
    bool ok = true;
    for (int channel = 0; channel < count; ++channel) {
        AudioDecoder* decoder = audio_->getDecoder(channel);
        if (!decoder) return false;
        status(plat::Format("Processing audio channel %d ...", channel));
        channelStarts.push_back(work->plan.records.size());
        ok = splitAudioFilesOfChannel(decoder, start, end, workingDirectory, work, archiveList) && ok;
    }
    // The mix and the speech-recognition copies hold the channels' audio
    // too: their pieces in the range are sealed with the channels'.
    ok = splitFilesBesideDecoders(start, end, workingDirectory, work, archiveList, &channelStarts) && ok;
    // Every part of every channel, the mix and the copies made durable at
    // once, before anything is sealed on the strength of them.
    ok = ok && syncParts(work->plan, firstPart, firstDelete, workingDirectory);
    if (!ok) return false;
    return sealRecords(work, firstRecord, key, keyLength, channelStarts, "Sealing audio files ...");
}

bool KelVorakSealingSession::removeMadeFiles(const std::string& workingDirectory) {
    // This operation made the working directory (an existing one refuses it)
    // and holds the recordings' lock, so everything in it is its own: split
    // parts, also those a failed split left, sealed files and temporaries.
    // A transaction file goes first, and durably: one that was never
    // performed must not be found by a recovery once the files it names are
    // going (killed here, the next start finds a working directory without
    // one, whose removal loses nothing).
    // A transaction file that cannot be removed, or whose removal cannot be
    // flushed, may still read back after a crash, and a recovery would then
    // perform it: every file it names must still be there for it, so
    // nothing else is removed.
    for (const char* name : {kSealingTransactionFileName, kUnsealingTransactionFileName}) {
        const std::string path = plat::path::Join(workingDirectory, name);
        if (!plat::fs::Exists(path)) continue;
        sealing::FileStep("remove unperformed transaction file", path);
        if (!plat::fs::RemoveFile(path) || !plat::fs::SyncFolder(workingDirectory)) {
            status("   The transaction file \"" + path + "\" cannot be removed durably (" + std::strerror(errno) +
                   "); the working directory \"" + workingDirectory +
                   "\" is kept as it is for \"Recover Sealing Session\".");
            return false;
        }
    }
    for (const std::string& folder : {plat::path::Join(workingDirectory, kCopiesFolderName), workingDirectory}) {
        std::vector<plat::fs::DirEntry> entries;
        if (!plat::fs::ListDirectory(folder, &entries)) continue;
        for (const plat::fs::DirEntry& entry : entries) {
            if (entry.isDirectory) continue;
            const std::string path = plat::path::Join(folder, entry.name);
            sealing::FileStep("remove unfinished file", path);
            plat::fs::RemoveFile(path);
        }
        plat::fs::SyncFolder(folder);
    }
    removeWorkingDirectory();
    return true;
}

bool KelVorakSealingSession::sealTimeRange(double start, double end, const KelVorakUserSealingKey* key,
                                           const std::string& archiveLocation) {
    const KelVorakMasterSealingKey* master = key ? key->masterKeyIs() : nullptr;
    if (!master) {
        status("Starting sealing process ...");
        status("Error!  The sealing key's passphrase has not been given.");
        status("FAILED!");
        return false;
    }
    return sealTimeRange(start, end, master->keyIs(), master->keyLengthIs(), archiveLocation);
}

bool KelVorakSealingSession::sealTimeRange(double start, double end, const uint8_t* key, uint32_t keyLength,
                                           const std::string& archiveLocation) {
    cleanupFailed_ = false;
    status("Starting sealing process ...");
    std::string message;
    if (!session_ || !key || !IsAesKeyLength(keyLength) || !(start <= end)) {
        message = "No session, no usable key or no time range.";
    } else {
        checkArchiveLocation(archiveLocation, &message);
    }
    const auto lock = message.empty() ? beginOperation(false, &message) : nullptr;
    if (!lock) {
        status("Error!  " + message);
        status("FAILED!");
        return false;
    }
    // A file still being recorded is appended to by name: cut now, what
    // the recorder writes next would land in a piece, or in a file gone.
    if (refusedForRunningRecording(end)) return false;
    archiveLocation_ = archiveLocation;
    status("Creating working directory ...");
    std::string work;
    if (!createWorkingDirectory(&work)) {
        status("Error!  The working directory \"" + work + "\" cannot be made.");
        status("FAILED!");
        return false;
    }
    return sealLocked(start, end, key, keyLength, work);
}

bool KelVorakSealingSession::sealLocked(double start, double end, const uint8_t* key, uint32_t keyLength,
                                        const std::string& work) {
    SealingWork video, audio;
    std::vector<std::string> archiveList, audioArchiveList;
    status("Processing video files ...");
    // Once the video's parts are written, checked and durable, the audio
    // files are split and sealed on a thread of their own beside the
    // sealing of the video's inside pieces (they share no file). So no
    // video part is ever half written while the other thread is at a step:
    // what a crash can leave half written then is a sealed file's
    // temporary or an MP3 part named inside its original's span, never the
    // only copy of anything. The audio's reports are kept and follow the
    // video's, as if the audio had been done after it.
    std::vector<DeferredReport> audioReports;
    bool audioSealed = false;
    std::thread audioThread;
    const auto startAudio = [&] {
        try {
            audioThread = std::thread([&] {
                deferReportsOfThisThread(&audioReports);
                audioSealed = sealAudioFiles(start, end, key, keyLength, work, &audio, &audioArchiveList);
                deferReportsOfThisThread(nullptr);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the audio follows the video on this thread.
        }
    };
    bool ok = sealVideoFiles(start, end, key, keyLength, work, &video, &archiveList, startAudio);
    const bool besideVideo = audioThread.joinable();
    if (!ok) status("FAILED!");
    if (besideVideo) audioThread.join();
    if (ok) {
        status("Processing audio files ...");
        if (besideVideo) {
            giveDeferredReports(audioReports);
            ok = audioSealed;
        } else {
            ok = sealAudioFiles(start, end, key, keyLength, work, &audio, &audioArchiveList);
        }
        if (!ok) status("FAILED!");
    }
    archiveList.insert(archiveList.end(), audioArchiveList.begin(), audioArchiveList.end());
    SealingTransaction lists;
    std::string path;
    // A recording started while the pieces were made is found here, before
    // anything of the recordings changes.
    ok = ok && !refusedForRunningRecording(end);
    if (ok) {
        status("Creating transaction finalization file ...");
        lists.archiveRoot = archiveLocation_;
        lists.videoMoves = video.moves;
        lists.audioMoves = audio.moves;
        lists.videoDeletes = video.plan.filesToDelete;
        lists.audioDeletes = audio.plan.filesToDelete;
        lists.archivedDeletes = archiveList;
        // A part outside the range goes back beside its original holding
        // the bytes it holds now.
        for (const auto& [plan, copies] : {std::pair{&video.plan, &lists.videoCopies}, {&audio.plan, &lists.audioCopies}}) {
            for (const SplitPartToMove& part : plan->partsToMove) {
                TransactionFileEntry entry{part.partPath,
                                           plat::path::Join(part.destinationFolder, plat::path::FileName(part.partPath)),
                                           part.size, part.sha256};
                if (entry.sha256.empty() && !sealing::HashFileHex(part.partPath, &entry.sha256, &entry.size)) {
                    status("   The part \"" + part.partPath + "\" cannot be read.");
                    ok = false;
                }
                copies->push_back(std::move(entry));
            }
        }
        ok = ok && createEncryptionCompleteFile(work, lists, &path);
        if (!ok) status("FAILED!");
    }
    if (!ok) {
        // Nothing of the recordings has changed: what was made goes.
        removeMadeFiles(work);
        return false;
    }

    status("Reading back transaction finalization file ...");
    SealingTransaction readBack;
    std::string reason;
    if (!readEncryptionCompleteFile(path, &readBack, &reason) || !(readBack == lists)) {
        if (reason.empty()) reason = "it differs from the lists that were written";
        status("   The transaction file does not read back: " + reason + ".");
        // Never performed: nothing of the recordings has changed, and what
        // this operation made goes with it (the transaction file first).
        if (removeMadeFiles(work))
            status("   Nothing of the recordings was changed; the files the seal made are removed.");
        else
            status("   Nothing of the recordings was changed.");
        status("FAILED!");
        return false;
    }
    status("Moving, copying, and deleting to complete sealing transaction ...");
    std::string conflict;
    if (!completeSealingTransaction(readBack, nullptr, nullptr, &conflict)) {
        if (!conflict.empty()) status("   Stopped: " + conflict + ". Everything is kept for \"Recover Sealing Session\".");
        status("FAILED!");
        return false;
    }
    // The range is sealed; what follows only clears the working directory.
    status("Removing transaction finalization file ...");
    bool cleaned = removeEncryptionCompleteFile(work);
    if (cleaned) {
        status("Removing files that were copied out of working directory ...");
        for (const auto* copies : {&readBack.videoCopies, &readBack.audioCopies}) {
            for (const TransactionFileEntry& entry : *copies) {
                sealing::FileStep("remove copied part", entry.source);
                cleaned = (plat::fs::RemoveFile(entry.source) || !plat::fs::Exists(entry.source)) && cleaned;
            }
        }
    }
    if (cleaned) {
        status("Removing working directory ...");
        cleaned = removeWorkingDirectory();
    }
    if (!cleaned) {
        cleanupFailed_ = true;
        status("Sealed; clean-up of the working directory failed (\"" + work +
               "\"). \"Recover Sealing Session\" clears it.");
    }
    return true;
}
