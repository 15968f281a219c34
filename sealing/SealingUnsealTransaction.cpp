// The unsealing transaction file: its writer, its reader with the checks of
// every entry, path and pairing, the idempotent performer and its removal.
#include <tinyxml.h>

#include <map>
#include <set>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SealingTransactionFile.h"
#include "CommonLibrary/serialization/XmlNesting.h"

namespace {

using namespace sealing::txfile;

// readDecryptionCompleteFile compares the root's name with this exact text, so a transaction file
// already on disk is refused once the name changes here.
constexpr const char* kRoot = "DecryptionComplete";
constexpr const char* kSealedList = "EncryptedFilesToDelete";
constexpr const char* kVideoList = "VideoFilesToMove";
constexpr const char* kAudioList = "AudioFilesToMove";
constexpr const char* kArchiveList = "ArchivedFilesToDelete";

// Where the restored file of a sealed file may go: beside it, under its base
// name with a plain extension of its kind (a speech-recognition copy left as
// ".asr" is restored as it was).
std::vector<std::string> RestoredPlacesOf(const std::string& sealedPath) {
    // Two places come back for audio: "a.sealedAudio" gives "a.mp3" and "a.asr", and Pairs looks
    // for a move to either.
    if (EndsWith(sealedPath, ".sealedAudio"))
        return {plat::path::ReplaceExtension(sealedPath, ".mp3"), plat::path::ReplaceExtension(sealedPath, ".asr")};
    if (EndsWith(sealedPath, ".sealedMix")) return {plat::path::ReplaceExtension(sealedPath, ".mix")};
    if (EndsWith(sealedPath, ".sealedVideo")) return {plat::path::ReplaceExtension(sealedPath, ".hxv")};
    // A path with no sealed extension has no place to go, so Pairs counts it as unpaired and it is
    // not deleted.
    return {};
}

// The move that restores each sealed file, by the sealed file's path.
std::map<std::string, const TransactionFileEntry*> Pairs(const UnsealingTransaction& lists, std::string* missing) {
    // The map's pointers, in the result too, point into the two move lists of the argument, so it
    // must outlive the result and its lists must not change meanwhile.
    std::map<std::string, const TransactionFileEntry*> byDestination, pairs;
    // Video and audio moves share one map, and a later move to the same destination replaces an
    // earlier one. The reader refuses such duplicates before it calls this.
    for (const auto* list : {&lists.videoMoves, &lists.audioMoves})
        for (const TransactionFileEntry& entry : *list) byDestination[entry.destination] = &entry;
    for (const std::string& sealed : lists.sealedDeletes) {
        const TransactionFileEntry* move = nullptr;
        for (const std::string& place : RestoredPlacesOf(sealed)) {
            const auto found = byDestination.find(place);
            // The search goes on after a hit, so with moves to both "a.mp3" and "a.asr" the latter
            // is taken.
            if (found != byDestination.end()) move = found->second;
        }
        if (!move) {
            // Only the last unpaired path is kept, which is enough for the reader to refuse the
            // file. The performer passes null and finds unpaired files by their absence from the
            // map.
            if (missing) *missing = sealed;
            continue;
        }
        pairs[sealed] = move;
    }
    return pairs;
}

}  // namespace

bool KelVorakSealingSession::createDecryptionCompleteFile(const std::string& workingDirectory,
                                                          const UnsealingTransaction& lists, std::string* path) {
    auto* root = new TiXmlElement(kRoot);
    root->SetAttribute("ArchiveRoot", lists.archiveRoot);
    AddPaths(root, kSealedList, lists.sealedDeletes);
    AddEntries(root, kVideoList, lists.videoMoves);
    AddEntries(root, kAudioList, lists.audioMoves);
    AddPaths(root, kArchiveList, lists.archivedDeletes);
    const std::string text = Print(root);
    const std::string target = plat::path::Join(workingDirectory, kUnsealingTransactionFileName);
    // The caller learns the target even when the write below fails.
    if (path) *path = target;
    sealing::FileStep("write transaction file", target);
    return plat::fs::ReplaceFileAtomically(target, text);
}

bool KelVorakSealingSession::readDecryptionCompleteFile(const std::string& path, UnsealingTransaction* lists,
                                                        std::string* reason) {
    std::string text;
    if (!LoadText(path, &text, reason)) return false;
    TiXmlDocument document;
    // Parse gives an empty text on success; otherwise its text says why and goes into the reason.
    if (const std::string why = xmlnesting::Parse(document, text); !why.empty())
        return Fail(reason, "the transaction file is not whole: " + why);
    const TiXmlElement* root = document.RootElement();
    // A second element beside the root is refused too, since everything below reads the first root
    // alone and would ignore it.
    if (!root || root->ValueStr() != kRoot || root->NextSiblingElement())
        return Fail(reason, "the transaction file is no unsealing transaction");
    const char* archive = root->Attribute("ArchiveRoot");
    if (!archive) return Fail(reason, "the transaction file names no archive root");
    Roots roots;
    if (!ResolveRoots(path, archive, &roots, reason)) return false;
    // Everything is read into a local object and moved to the caller at the very end, so a refused
    // file leaves *lists as it was.
    UnsealingTransaction read;
    read.archiveRoot = archive;
    // The chain stops at the first list that fails, so the reason tells of that one. Sealed files
    // to delete must lie in the recordings, and archived ones in the archive.
    const bool ok =
        ReadEntries(root, kAudioList, Place::Recordings, {".mp3", ".mix", ".asr"}, roots, false, &read.audioMoves,
                    reason) &&
        ReadEntries(root, kVideoList, Place::Recordings, {".hxv"}, roots, false, &read.videoMoves, reason) &&
        ReadPaths(root, kSealedList, Place::Recordings, {".sealedAudio", ".sealedVideo", ".sealedMix"}, roots,
                  &read.sealedDeletes, reason) &&
        ReadPaths(root, kArchiveList, Place::Archive, {".sealedAudio", ".sealedVideo", ".sealedMix"}, roots,
                  &read.archivedDeletes, reason);
    if (!ok) return false;
    // One file for each place: two moves onto one destination or from one
    // source, or a sealed file named twice, would let one file stand for two.
    std::set<std::string> sources, destinations, sealed;
    // Both sets span the two lists, so a video move and an audio move cannot share a source or a
    // destination either.
    for (const auto* list : {&read.videoMoves, &read.audioMoves}) {
        for (const TransactionFileEntry& entry : *list) {
            if (!sources.insert(entry.source).second || !destinations.insert(entry.destination).second)
                return Fail(reason, "\"" + entry.destination + "\" or its source is named twice");
        }
    }
    for (const std::string& path : read.sealedDeletes)
        if (!sealed.insert(path).second) return Fail(reason, "\"" + path + "\" is named twice");
    std::string missing;
    // Only the missing path matters here; the map is dropped. This comes after the duplicate
    // check, so no move can have hidden another. A move without a sealed file to delete passes.
    Pairs(read, &missing);
    if (!missing.empty()) return Fail(reason, "\"" + missing + "\" would be deleted without its restored file");
    *lists = std::move(read);
    return true;
}

// The moves come first, then the sealed files and last the archive copies. A plain failure is
// remembered in ok while the work goes on, and the result is true only if every step succeeded. A
// move in conflict ends the work at once.
bool KelVorakSealingSession::completeUnsealingTransaction(const UnsealingTransaction& lists,
                                                          SealingStatusCallback log, void* context,
                                                          std::string* conflict) {
    bool ok = true;
    std::string reason;
    std::set<std::string> folders;
    for (const auto* list : {&lists.videoMoves, &lists.audioMoves}) {
        for (const TransactionFileEntry& entry : *list) {
            Log(log, context, "      Moving " + entry.source + " to " + entry.destination);
            // A move changes the entries of both folders, so both are synced. The set holds each
            // folder once however many files it has.
            folders.insert(plat::path::Parent(entry.source));
            folders.insert(plat::path::Parent(entry.destination));
            const Outcome outcome = MoveIdempotent(entry, "move restored file", &reason);
            // This return lies ahead of every deletion, so after a conflict all the sealed files
            // and archive copies that were there are still there.
            if (outcome == Outcome::Conflict) {
                if (conflict) *conflict = reason;
                return false;
            }
            ok = outcome == Outcome::Done && ok;
        }
    }
    // Every restored file's name is durable before any sealed file goes.
    for (const std::string& folder : folders)
        if (plat::fs::IsDirectory(folder)) ok = plat::fs::SyncFolder(folder) && ok;
    // Emptied so that the second round of syncs covers the folders touched by deletions, not those
    // of the moves again.
    folders.clear();
    const auto pairs = Pairs(lists, nullptr);
    for (const std::string& path : lists.sealedDeletes) {
        Log(log, context, "      Deleting " + path);
        const auto pair = pairs.find(path);
        // A sealed file goes only once its restored bytes are in place.
        if (pair == pairs.end() ||
            !sealing::FileHolds(pair->second->destination, pair->second->size, pair->second->sha256)) {
            Log(log, context, "      Kept " + path + ": its restored file is not in place");
            ok = false;
            continue;
        }
        folders.insert(plat::path::Parent(path));
        // The call stands before "&& ok" so that it runs even after an earlier failure; the other
        // way round, one failure would skip all later deletions.
        ok = DeleteIdempotent(path, "delete sealed file") && ok;
    }
    std::string unreached;
    ok = DeleteArchiveCopies(lists.archivedDeletes, lists.archiveRoot, "      Deleting sealed media from archive ", log,
                             context, &folders, &unreached) &&
         ok;
    for (const std::string& folder : folders)
        if (plat::fs::IsDirectory(folder)) ok = plat::fs::SyncFolder(folder) && ok;
    // What DeleteArchiveCopies reports as unreached goes out through conflict as well, but here
    // all the other work has already been tried.
    if (!unreached.empty() && conflict) *conflict = unreached;
    return ok;
}

bool KelVorakSealingSession::removeDecryptionCompleteFile(const std::string& workingDirectory) {
    const std::string path = plat::path::Join(workingDirectory, kUnsealingTransactionFileName);
    sealing::FileStep("remove transaction file", path);
    // The folder is synced after the removal so that the file's absence lasts through a crash. If
    // the removal fails, the sync is skipped and the result is false.
    return plat::fs::RemoveFile(path) && plat::fs::SyncFolder(workingDirectory);
}
