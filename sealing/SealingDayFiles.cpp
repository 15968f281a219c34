// The recordings of a day beside what the decoders play: the recorder's mix
// files and the speech-recognition copies, found on disk, split for a seal
// like the channel files; and the check that no file a range reaches into is
// still being recorded.
#include <cctype>
#include <memory>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/session/KelVorakSession.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/fs/writing_lock.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/SealingFileSteps.h"

namespace {

// The channel folders (NNN, three or more digits) below a recordings or copy tree.
std::vector<int> ChannelFolders(const std::string& tree) {
    std::vector<int> indices;
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(tree, &entries);
    for (const plat::fs::DirEntry& e : entries) {
        if (!e.isDirectory || e.name.size() < 3 || e.name.size() > 5) continue;
        bool digits = true;
        for (char c : e.name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) indices.push_back(std::stoi(e.name));
    }
    return indices;
}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    return text.size() > t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

std::string KelVorakSealingSession::copyTreePath() const {
    return session_ ? SpeechCopyTreeOf(session_->getRecordingsPath()) : std::string();
}

std::vector<std::string> KelVorakSealingSession::mixFilesOfDay(const char* extension) const {
    std::vector<std::string> files;
    if (!session_) return files;
    FindChannelDayFilesByExtension(files, session_->getRecordingsPath(), session_->getLocationName(),
                                   session_->getYear(), session_->getMonth(), session_->getDay(), extension, 0);
    return files;
}

std::vector<std::string> KelVorakSealingSession::speechCopiesOfDay(const char* extension) const {
    std::vector<std::string> files;
    if (!session_) return files;
    const std::string tree = copyTreePath();
    for (int folder : ChannelFolders(tree))
        FindChannelDayFilesByExtension(files, tree, session_->getLocationName(), session_->getYear(),
                                       session_->getMonth(), session_->getDay(), extension, folder);
    return files;
}

const char* KelVorakSealingSession::sealedExtensionOf(const std::string& plainPath) {
    if (EndsWith(plainPath, ".mix")) return "sealedMix";
    if (EndsWith(plainPath, ".hxv")) return "sealedVideo";
    return "sealedAudio";
}

std::string KelVorakSealingSession::fileStillRecordedBefore(double end) const {
    if (!session_) return std::string();
    // Every file of the day in both trees, whatever its kind: a recorder
    // marks what it writes, so the mark, not the extension, tells.
    for (const std::string& tree : {session_->getRecordingsPath(), copyTreePath()}) {
        for (int folder : ChannelFolders(tree)) {
            std::vector<std::string> files;
            FindChannelDayFiles(files, tree, session_->getLocationName(), session_->getYear(), session_->getMonth(),
                                session_->getDay(), "", folder);
            for (const std::string& path : files) {
                MediaFileNameFields name;
                // A file being written reaches from its start on into whatever
                // comes: it is in the way of a range that ends after its start.
                if (!ReadMediaFileName(plat::path::FileName(path), &name) || name.fieldCount < 2) continue;
                if (name.startTime > end + kEdgeTolerance) continue;
                if (plat::fs::IsBeingWritten(path)) return path;
            }
        }
    }
    return std::string();
}

bool KelVorakSealingSession::refusedForRunningRecording(double end) const {
    const std::string running = fileStillRecordedBefore(end);
    if (running.empty()) return false;
    status(std::string("Error!  ") + kRecordingRunningText);
    status("   Still being recorded: \"" + running + "\"");
    status("FAILED!");
    return true;
}

bool KelVorakSealingSession::splitFilesBesideDecoders(double start, double end, const std::string& workingDirectory,
                                                      SealingWork* work, std::vector<std::string>* archiveList,
                                                      std::vector<size_t>* groupStarts) {
    struct Kind {
        std::vector<std::string> paths;
        const char* line;
        std::string folder;
    };
    std::vector<std::string> copies = speechCopiesOfDay("mp3");
    for (std::string& left : speechCopiesOfDay("asr")) copies.push_back(std::move(left));
    const Kind kinds[] = {
        {mixFilesOfDay("mix"), "Processing the recorder's mix files ...", workingDirectory},
        {std::move(copies), "Processing the speech-recognition copies ...",
         plat::path::Join(workingDirectory, kCopiesFolderName)},
    };
    bool ok = true;
    for (const Kind& kind : kinds) {
        std::vector<std::unique_ptr<KelVorakMp3CompressedAudioFile>> files;
        for (const std::string& path : kind.paths) {
            auto file = std::make_unique<KelVorakMp3CompressedAudioFile>(path, true);
            // A file without a whole frame holds nothing of any range.
            if (file->getDuration() > 0.0f && file->overlapsTimeRange(start, end, false)) files.push_back(std::move(file));
        }
        if (files.empty()) continue;
        status(kind.line);
        progress("Splitting audio files ...", -1, -1);
        if (kind.folder != workingDirectory && !plat::fs::IsDirectory(kind.folder)) {
            sealing::FileStep("create copies folder", kind.folder);
            if (!plat::fs::MakeFolder(kind.folder) || !plat::fs::SyncFolder(workingDirectory)) {
                status("   The folder \"" + kind.folder + "\" cannot be made.");
                return false;
            }
        }
        groupStarts->push_back(work->plan.records.size());
        for (const auto& file : files) {
            ok = processSplittingForOneAudioFile(file.get(), start, end, kind.folder, &work->plan, false) && ok;
            addArchivedCopyToDeleteList(file->getPath(), archiveList);
            file->closeFile();
        }
    }
    // Their parts are made durable with the channels' (sealAudioFiles).
    return ok;
}
