// Copying a time range of the open session into a new root.
#include <list>
#include <memory>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"

// Zero-padded, so that names sort by date: 7 March 2024 gives 20240307.
std::string KelVorakSealingSession::dayFolderName() const {
    return plat::Format("%04d%02d%02d", session_->getYear(), session_->getMonth(), session_->getDay());
}

bool KelVorakSealingSession::copyFile(const TransactionFileEntry& entry) {
    // A split part may already lie in the target folder; it is then its own destination and there
    // is nothing to copy.
    if (entry.source == entry.destination) return true;
    sealing::FileStep("copy file", entry.destination);
    return plat::fs::CopyFile(entry.source, entry.destination, true);
}

// Carries out a plan that the splitting calls have filled: removes the parts outside the range,
// then copies each record's input file into folder. A failed copy is noted in failedFiles_ and the
// loop goes on, so one bad file does not keep the others from being copied; the result is then
// false.
bool KelVorakSealingSession::copyRecords(const SplitPlan& plan, const std::string& folder, const char* what) {
    progress("Deleting portion of split files outside selected range...", -1, -1);
    for (const SplitPartToMove& part : plan.partsToMove) {
        sealing::FileStep("remove outside part", part.partPath);
        plat::fs::RemoveFile(part.partPath);
    }
    progress(what, -1, -1);
    bool ok = true;
    const int total = static_cast<int>(plan.records.size());
    for (int i = 0; i < total; ++i) {
        const KelVorakEncryptedMediaFile& record = *plan.records[static_cast<size_t>(i)];
        status("   Copying file : \"" + record.inputFileNameIs() + "\"");
        const TransactionFileEntry entry{plat::path::Join(record.inputFolderIs(), record.inputFileNameIs()),
                                         plat::path::Join(folder, record.inputFileNameIs()), 0, {}};
        if (!copyFile(entry)) {
            ok = false;
            failedFiles_.push_back(entry.destination);
            status("   FAILED!");
        }
        progress(nullptr, i + 1, total);
    }
    return ok;
}

// Collects the cuts of the decodable video files in one plan and copies at the end. The day folder
// below 000 is made beforehand by copyTimeRange. A session without video counts as success.
bool KelVorakSealingSession::copyVideoFiles(double startTime, double endTime, const std::string& targetRoot) {
    if (!video_) return true;
    std::list<CompressedVideoFile*> files;
    video_->getAllFilesInTimeRange(startTime, endTime, &files, false);
    progress("Splitting video files ...", -1, -1);
    const std::string folder = plat::path::Join(targetRoot, "Recordings/000/" + dayFolderName());
    SplitPlan plan;
    for (CompressedVideoFile* file : files) {
        if (!file->isDecodable()) continue;  // sealed: never copied
        // A failed split ends the video copy before copyRecords, unlike a failed copy, which is
        // noted and passed over.
        if (!processSplittingForOneVideoFile(file, startTime, endTime, folder, &plan, true)) {
            failedFiles_.push_back(file->getPath());
            return false;
        }
        file->closeFile();
    }
    return copyRecords(plan, folder, "Copying video files ...");
}

// Works like copyVideoFiles but makes its own folder, as copyTimeRange prepares just 000: on 7
// March 2024 channel 2 goes to Recordings/002/20240307. Channel 0 shares its folder with the video
// files.
bool KelVorakSealingSession::copyAudioFilesOfChannel(AudioDecoder* decoder, double startTime, double endTime,
                                                     const std::string& targetRoot, int channel) {
    std::list<CompressedAudioFile*> files;
    decoder->getAllFilesInTimeRange(startTime, endTime, &files, false);
    progress("Splitting audio files ...", -1, -1);
    const std::string folder =
        plat::path::Join(targetRoot, plat::Format("Recordings/%03d/%s", channel, dayFolderName().c_str()));
    sealing::FileStep("make folder", folder);
    if (!plat::fs::CreateDirectories(folder)) {
        status("Error!  Could not create directory " + folder);
        failedFiles_.push_back(folder);
        return false;
    }
    SplitPlan plan;
    for (CompressedAudioFile* file : files) {
        if (!file->isDecodable()) continue;
        if (!processSplittingForOneAudioFile(file, startTime, endTime, folder, &plan, true)) {
            failedFiles_.push_back(file->getPath());
            return false;
        }
        file->closeFile();
    }
    return copyRecords(plan, folder, "Copying audio files ...");
}

// A channel that fails does not stop the later ones, but a missing decoder ends the loop at once.
bool KelVorakSealingSession::copyAudioFiles(double startTime, double endTime, const std::string& targetRoot) {
    if (!audio_) return true;
    const int count = audio_->getDecoderCount();
    bool ok = true;
    for (int channel = 0; channel < count; ++channel) {
        AudioDecoder* decoder = audio_->getDecoder(channel);
        if (!decoder) return false;
        status(plat::Format("Processing audio channel %d ...", channel));
        // The call stands left of && so that it runs even when ok is already false.
        ok = copyAudioFilesOfChannel(decoder, startTime, endTime, targetRoot, channel) && ok;
    }
    return ok;
}

// Runs the whole copy: refuses unsuitable targets, takes the operation lock, makes the folders,
// then copies video (unless audioOnly) and audio. A video failure skips the audio. True means that
// the steps succeeded and failedFiles_ stayed empty.
bool KelVorakSealingSession::copyTimeRange(double startTime, double endTime, std::string targetRoot, bool audioOnly) {
    status("Starting copy process ...");
    if (!session_ || targetRoot.empty()) {
        status("Error!  No session or no target folder.");
        return false;
    }
    // The session's root is the folder that holds its Recordings folder.
    const std::string sessionRoot = plat::path::Parent(session_->getRecordingsPath());
    // Checked both ways: with the session in /data/s, both /data/s/copy and /data are refused,
    // since the copy would otherwise mix with the recordings it reads.
    if (plat::fs::IsSameOrInside(targetRoot, sessionRoot) || plat::fs::IsSameOrInside(sessionRoot, targetRoot)) {
        status("Error!  The target folder \"" + targetRoot + "\" is, lies inside or holds the session's folder \"" +
               sessionRoot + "\". Please choose another folder.");
        return false;
    }
    std::string message;
    const auto lock = beginOperation(false, &message, true);
    if (!lock) {
        status("Error!  " + message);
        return false;
    }
    // Cleared after the lock is taken, so a refused call leaves the earlier list alone.
    failedFiles_.clear();
    status("Creating target directory structure ...");
    const std::string day = dayFolderName();
    // Parents come before children, and the loop goes on after a failure so that the closing
    // message names each folder that could not be made.
    for (const std::string& folder :
         {targetRoot, plat::path::Join(targetRoot, "Recordings"), plat::path::Join(targetRoot, "Recordings/000"),
          plat::path::Join(targetRoot, "Recordings/000/" + day), plat::path::Join(targetRoot, "Databases")}) {
        status(folder);
        sealing::FileStep("make folder", folder);
        if (!plat::fs::CreateDirectories(folder)) {
            status("Error!  Could not create directory.");
            failedFiles_.push_back(folder);
        }
    }
    bool ok = failedFiles_.empty();
    if (ok && !audioOnly) {
        status("Processing video files ...");
        ok = copyVideoFiles(startTime, endTime, targetRoot);
        if (!ok) status("Video copy FAILED!");
    }
    if (ok) {
        status("Processing audio files ...");
        ok = copyAudioFiles(startTime, endTime, targetRoot);
        if (!ok) status("Audio copy FAILED!");
    }
    // Any path noted on the way makes the result false, whatever the steps returned.
    if (!failedFiles_.empty()) {
        std::string line = "Files that could not be copied:";
        for (const std::string& file : failedFiles_) line += "\n   " + file;
        status(line);
        ok = false;
    }
    return ok;
}
