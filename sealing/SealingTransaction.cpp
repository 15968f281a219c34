// The sealing transaction file: its writer, its reader with the checks of
// every entry and path, the idempotent performer and its removal.
#include <tinyxml.h>

#include <cerrno>
#include <map>
#include <set>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SealingHex.h"
#include "sealing/SealingTransactionFile.h"
#include "CommonLibrary/serialization/XmlNesting.h"

namespace {

using namespace sealing::txfile;

// The writer puts out this root name and the reader demands it, so changing it makes transaction
// files already on disk unreadable.
constexpr const char* kRoot = "EncryptionComplete";

// The seven lists in the order they are written.
enum ListId { kVideoDelete, kVideoMove, kVideoCopy, kAudioDelete, kAudioMove, kAudioCopy, kArchiveDelete, kLists };
// Indexed by ListId, so the names must stay in the order of the enum. Writer and reader both take
// their element names from here, which makes a change to one a change to the file format.
constexpr const char* kListNames[kLists] = {"VideoFilesToDelete", "VideoFilesToMove",  "VideoFilesToCopy",
                                            "AudioFilesToDelete", "AudioFilesToMove",  "AudioFilesToCopy",
                                            "ArchivedFilesToDelete"};

}  // namespace

// Builds the whole document in memory and only then touches the disk.
bool KelVorakSealingSession::createEncryptionCompleteFile(const std::string& workingDirectory,
                                                          const SealingTransaction& lists, std::string* path) {
    auto* root = new TiXmlElement(kRoot);
    root->SetAttribute("ArchiveRoot", lists.archiveRoot);
    AddPaths(root, kListNames[kVideoDelete], lists.videoDeletes);
    AddEntries(root, kListNames[kVideoMove], lists.videoMoves);
    AddEntries(root, kListNames[kVideoCopy], lists.videoCopies);
    AddPaths(root, kListNames[kAudioDelete], lists.audioDeletes);
    AddEntries(root, kListNames[kAudioMove], lists.audioMoves);
    AddEntries(root, kListNames[kAudioCopy], lists.audioCopies);
    AddPaths(root, kListNames[kArchiveDelete], lists.archivedDeletes);
    const std::string text = Print(root);
    const std::string target = plat::path::Join(workingDirectory, kSealingTransactionFileName);
    // Set before the write, so the caller has the path even when false is returned.
    if (path) *path = target;
    sealing::FileStep("write transaction file", target);
    // The replacement is atomic, so an interrupted write cannot leave half a list to be acted on.
    return plat::fs::ReplaceFileAtomically(target, text);
}

// Fills a local transaction and hands it over only when all seven lists have passed; on failure
// *lists keeps what it held.
bool KelVorakSealingSession::readEncryptionCompleteFile(const std::string& path, SealingTransaction* lists,
                                                        std::string* reason) {
    std::string text;
    if (!LoadText(path, &text, reason)) return false;
    TiXmlDocument document;
    if (const std::string why = xmlnesting::Parse(document, text); !why.empty())
        return Fail(reason, "the transaction file is not whole: " + why);
    const TiXmlElement* root = document.RootElement();
    // A second element beside the root is refused too, not silently ignored.
    if (!root || root->ValueStr() != kRoot || root->NextSiblingElement())
        return Fail(reason, "the transaction file is no sealing transaction");
    const char* archive = root->Attribute("ArchiveRoot");
    if (!archive) return Fail(reason, "the transaction file names no archive root");

    Roots roots;
    // The roots come from the transaction file's own path and the archive attribute, and must be
    // resolved first because each list below is checked against them.
    if (!ResolveRoots(path, archive, &roots, reason)) return false;
    SealingTransaction read;
    read.archiveRoot = archive;
    // The chain stops at the first list that fails, so reason tells of that one. Each list has its
    // own place and extensions: copies name media files such as .mp3, moves name sealed ones such
    // as .sealedAudio.
    const bool ok =
        ReadEntries(root, kListNames[kAudioCopy], Place::Recordings, {".mp3", ".mix", ".asr"}, roots, true,
                    &read.audioCopies, reason) &&
        ReadEntries(root, kListNames[kAudioMove], Place::Recordings, {".sealedAudio", ".sealedMix"}, roots, true,
                    &read.audioMoves, reason) &&
        ReadPaths(root, kListNames[kAudioDelete], Place::Tree, {".mp3", ".mix", ".asr"}, roots, &read.audioDeletes,
                  reason) &&
        ReadEntries(root, kListNames[kVideoCopy], Place::Recordings, {".hxv"}, roots, true, &read.videoCopies, reason) &&
        ReadEntries(root, kListNames[kVideoMove], Place::Recordings, {".sealedVideo"}, roots, true, &read.videoMoves,
                    reason) &&
        ReadPaths(root, kListNames[kVideoDelete], Place::Tree, {".hxv"}, roots, &read.videoDeletes, reason) &&
        ReadPaths(root, kListNames[kArchiveDelete], Place::Archive, {".mp3", ".hxv", ".mix", ".asr"}, roots,
                  &read.archivedDeletes, reason);
    if (!ok) return false;
    *lists = std::move(read);
    return true;
}

// Checks all sources, then deletes, copies, moves, cleans the archive and syncs the folders. A
// conflict ends the run at once with its text; any other failure only clears ok, and the remaining
// steps are still tried. Since each step accepts work already done, the same lists can be run
// again.
bool KelVorakSealingSession::completeSealingTransaction(const SealingTransaction& lists, SealingStatusCallback log,
                                                        void* context, std::string* conflict) {
    bool ok = true;
    std::set<std::string> folders;
    std::string reason;
    // An outside part that begins where its original began carries the
    // original's name: when the transaction runs again, the file under that
    // name may be the part already copied back, which stays.
    std::map<std::string, const TransactionFileEntry*> copiedTo;
    for (const auto* list : {&lists.videoCopies, &lists.audioCopies})
        for (const TransactionFileEntry& entry : *list) copiedTo[entry.destination] = &entry;
    // No original goes unless every file that replaces it is there to be
    // copied or moved (or is in its place already).
    for (const auto* list : {&lists.videoCopies, &lists.audioCopies, &lists.videoMoves, &lists.audioMoves}) {
        for (const TransactionFileEntry& entry : *list) {
            // This pass changes nothing on disk, so a refusal here leaves the originals as they
            // were.
            if (OneEndHasItsSize(entry, &reason)) continue;
            if (conflict) *conflict = reason;
            return false;
        }
    }
    // Deletions come before copies because a copy's destination may be the very path of an
    // original.
    for (const auto* list : {&lists.videoDeletes, &lists.audioDeletes}) {
        for (const std::string& path : *list) {
            Log(log, context, "      Deleting " + path);
            // Noted even if the file turns out to be kept or already gone: an earlier run may have
            // changed the folder without reaching the sync.
            folders.insert(plat::path::Parent(path));
            const auto copy = copiedTo.find(path);
            // Size and hash tell the part from the original. If a 1000-byte original gives back
            // its first 400 bytes under the same name, the first run finds 1000 bytes and deletes
            // them; a later run finds the 400 that match and keeps them.
            if (copy != copiedTo.end() && sealing::FileHolds(path, copy->second->size, copy->second->sha256)) continue;
            // The call stands left of && so that it runs even after an earlier failure; the other
            // steps follow the same pattern.
            ok = DeleteIdempotent(path, "delete original") && ok;
        }
    }
    for (const auto* list : {&lists.videoCopies, &lists.audioCopies}) {
        for (const TransactionFileEntry& entry : *list) {
            Log(log, context, "      Copying " + entry.source + " to " + entry.destination);
            folders.insert(plat::path::Parent(entry.destination));
            const Outcome outcome = CopyIdempotent(entry, &reason);
            if (outcome == Outcome::Conflict) {
                if (conflict) *conflict = reason;
                // Leaves before the folder sync, with the deletions and earlier copies already
                // carried out, so the transaction file is still needed.
                return false;
            }
            ok = outcome == Outcome::Done && ok;
        }
    }
    for (const auto* list : {&lists.videoMoves, &lists.audioMoves}) {
        for (const TransactionFileEntry& entry : *list) {
            Log(log, context, "      Moving " + entry.source + " to " + entry.destination);
            // A move changes two folders, and both entries must become durable.
            folders.insert(plat::path::Parent(entry.source));
            folders.insert(plat::path::Parent(entry.destination));
            const Outcome outcome = MoveIdempotent(entry, "move sealed file", &reason);
            if (outcome == Outcome::Conflict) {
                if (conflict) *conflict = reason;
                return false;
            }
            ok = outcome == Outcome::Done && ok;
        }
    }
    std::string unreached;
    // Adds the folders it changes to the same set, so it has to run before the sync loop.
    ok = DeleteArchiveCopies(lists.archivedDeletes, lists.archiveRoot, "      Cleaning up unsealed archive file: ", log,
                             context, &folders, &unreached) &&
         ok;
    // Every folder a deletion, copy or move changed is made durable here,
    // once, before anything may remove the transaction file.
    for (const std::string& folder : folders)
        if (plat::fs::IsDirectory(folder)) ok = plat::fs::SyncFolder(folder) && ok;
    // Conflict text can therefore be set by a run that went through to the end, not only by one
    // that stopped early.
    if (!unreached.empty() && conflict) *conflict = unreached;
    return ok;
}

// Belongs after a completed transaction, as the lists needed to repeat it go with the file.
bool KelVorakSealingSession::removeEncryptionCompleteFile(const std::string& workingDirectory) {
    const std::string path = plat::path::Join(workingDirectory, kSealingTransactionFileName);
    sealing::FileStep("remove transaction file", path);
    // Without the sync a power loss could bring the removed file back. When the removal fails, the
    // sync is skipped and false returned.
    return plat::fs::RemoveFile(path) && plat::fs::SyncFolder(workingDirectory);
}
