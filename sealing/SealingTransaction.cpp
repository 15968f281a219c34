// The sealing transaction file: its writer, its reader with the checks of
// every entry and path, the idempotent performer and its removal.
#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SealingHex.h"

namespace {

constexpr const char* kRoot = "EncryptionComplete";
constexpr uint64_t kMaxFileBytes = 64u << 20;

// The seven lists in the order they are written.
enum ListId { kVideoDelete, kVideoMove, kVideoCopy, kAudioDelete, kAudioMove, kAudioCopy, kArchiveDelete, kLists };
constexpr const char* kListNames[kLists] = {"VideoFilesToDelete", "VideoFilesToMove",  "VideoFilesToCopy",
                                            "AudioFilesToDelete", "AudioFilesToMove",  "AudioFilesToCopy",
                                            "ArchivedFilesToDelete"};

bool Fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

TiXmlElement* AddList(TiXmlElement* root, ListId id, size_t count) {
    auto* list = new TiXmlElement(kListNames[id]);
    list->SetAttribute("count", plat::Format("%zu", count));
    root->LinkEndChild(list);
    return list;
}

void AddEntries(TiXmlElement* root, ListId id, const std::vector<TransactionFileEntry>& entries) {
    TiXmlElement* list = AddList(root, id, entries.size());
    for (const TransactionFileEntry& entry : entries) {
        auto* file = new TiXmlElement("File");
        file->SetAttribute("source", entry.source);
        file->SetAttribute("destination", entry.destination);
        file->SetAttribute("size", plat::Format("%llu", static_cast<unsigned long long>(entry.size)));
        file->SetAttribute("sha256", entry.sha256);
        list->LinkEndChild(file);
    }
}

void AddPaths(TiXmlElement* root, ListId id, const std::vector<std::string>& paths) {
    TiXmlElement* list = AddList(root, id, paths.size());
    for (const std::string& path : paths) {
        auto* file = new TiXmlElement("File");
        file->LinkEndChild(new TiXmlText(path));
        list->LinkEndChild(file);
    }
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The places a transaction file may name, on canonical paths.
struct Roots {
    std::string recordings;
    std::string working;
    std::string archive;  // empty: none
};

// Recordings: the recordings tree outside the working directory; Tree: the
// whole recordings tree, the working directory included.
enum class Place { Recordings, Tree, Working, Archive };

// An absolute path without "." or ".." components that lies, on canonical
// paths, where place says (the recordings tree outside the working directory
// for Recordings) and ends with one of the extensions.
bool PathAllowed(const std::string& path, Place place, std::initializer_list<const char*> extensions,
                 const Roots& roots, std::string* reason) {
    if (path.empty() || path[0] != '/') return Fail(reason, "\"" + path + "\" is not an absolute path");
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == ".." || part == ".") return Fail(reason, "\"" + path + "\" holds \".\" or \"..\"");
        start = end + 1;
    }
    bool extension = false;
    for (const char* e : extensions) extension = extension || EndsWith(path, e);
    if (!extension) return Fail(reason, "\"" + path + "\" does not name a file of the kind its list holds");
    // Strictly below a folder, on the canonical path (so a symbolic link
    // that leads elsewhere counts where it leads).
    std::string canonical;
    if (!plat::fs::CanonicalPath(path, &canonical)) return Fail(reason, "\"" + path + "\" cannot be resolved");
    const auto below = [&canonical](const std::string& folder) {
        return !folder.empty() && canonical.size() > folder.size() + 1 &&
               canonical.compare(0, folder.size(), folder) == 0 && canonical[folder.size()] == '/';
    };
    bool allowed = false;
    switch (place) {
        case Place::Tree: allowed = below(roots.recordings); break;
        case Place::Working: allowed = below(roots.working); break;
        case Place::Recordings: allowed = below(roots.recordings) && !below(roots.working); break;
        case Place::Archive: allowed = below(roots.archive); break;
    }
    if (!allowed) {
        const char* where = place == Place::Working   ? "the working directory"
                            : place == Place::Archive ? "the archive"
                                                      : "the recordings folder";
        return Fail(reason, "\"" + path + "\" does not lie in " + where);
    }
    return true;
}

bool ParseCount(const TiXmlElement* list, size_t* count) {
    const char* text = list->Attribute("count");
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    *count = static_cast<size_t>(value);
    return true;
}

// The entries of one list: every child must be a File element.
bool ListEntries(const TiXmlElement* root, ListId id, std::vector<const TiXmlElement*>* entries, std::string* reason) {
    const TiXmlElement* list = root->FirstChildElement(kListNames[id]);
    if (!list) return Fail(reason, plat::Format("the list %s is missing", kListNames[id]));
    if (list->NextSiblingElement(kListNames[id]))
        return Fail(reason, plat::Format("the list %s is there twice", kListNames[id]));
    size_t count = 0;
    if (!ParseCount(list, &count)) return Fail(reason, plat::Format("the list %s has no count", kListNames[id]));
    for (const TiXmlNode* node = list->FirstChild(); node; node = node->NextSibling()) {
        if (node->Type() == TiXmlNode::TINYXML_COMMENT) continue;
        const TiXmlElement* element = node->ToElement();
        if (!element || element->ValueStr() != "File")
            return Fail(reason, plat::Format("the list %s holds something other than File entries", kListNames[id]));
        entries->push_back(element);
    }
    if (entries->size() != count)
        return Fail(reason, plat::Format("the list %s holds %zu entries where its count says %zu", kListNames[id],
                                         entries->size(), count));
    return true;
}

bool ReadPaths(const TiXmlElement* root, ListId id, Place place, std::initializer_list<const char*> extensions,
               const Roots& roots, std::vector<std::string>* out, std::string* reason) {
    std::vector<const TiXmlElement*> entries;
    if (!ListEntries(root, id, &entries, reason)) return false;
    for (const TiXmlElement* entry : entries) {
        const TiXmlNode* child = entry->FirstChild();
        if (!child || !child->ToText() || child->NextSibling())
            return Fail(reason, plat::Format("an entry of %s holds no path", kListNames[id]));
        const std::string path = child->ValueStr();
        if (!PathAllowed(path, place, extensions, roots, reason)) return false;
        out->push_back(path);
    }
    return true;
}

bool ReadEntries(const TiXmlElement* root, ListId id, Place destination, const char* extension, const Roots& roots,
                 std::vector<TransactionFileEntry>* out, std::string* reason) {
    std::vector<const TiXmlElement*> entries;
    if (!ListEntries(root, id, &entries, reason)) return false;
    for (const TiXmlElement* element : entries) {
        TransactionFileEntry entry;
        const char* source = element->Attribute("source");
        const char* target = element->Attribute("destination");
        const char* size = element->Attribute("size");
        const char* sha = element->Attribute("sha256");
        if (!source || !*source || !target || !*target)
            return Fail(reason, plat::Format("an entry of %s lacks its source or destination", kListNames[id]));
        if (!size || !*size || !sha || !sealing::IsUpperCaseSha256Text(sha))
            return Fail(reason, plat::Format("an entry of %s lacks the size or hash of its bytes", kListNames[id]));
        char* end = nullptr;
        errno = 0;
        entry.size = std::strtoull(size, &end, 10);
        if (errno != 0 || *end != '\0' || size[0] < '0' || size[0] > '9')
            return Fail(reason, plat::Format("an entry of %s has a size that is no number", kListNames[id]));
        entry.source = source;
        entry.destination = target;
        entry.sha256 = sha;
        if (!PathAllowed(entry.source, Place::Working, {extension}, roots, reason) ||
            !PathAllowed(entry.destination, destination, {extension}, roots, reason))
            return false;
        if (plat::path::FileName(entry.source) != plat::path::FileName(entry.destination))
            return Fail(reason, "\"" + entry.destination + "\" is not named as the file it receives");
        out->push_back(std::move(entry));
    }
    return true;
}

void Log(SealingStatusCallback log, void* context, const std::string& line) {
    if (log) log(context, line.c_str());
}

// Deletes path; a file that is gone already counts as deleted.
bool DeleteIdempotent(const std::string& path, const char* step) {
    if (!plat::fs::Exists(path) && errno == ENOENT) return true;
    sealing::FileStep(step, path);
    return plat::fs::RemoveFile(path) || errno == ENOENT;
}

enum class Outcome { Done, Failed, Conflict };

Outcome CopyIdempotent(const TransactionFileEntry& entry, std::string* conflict) {
    // A run ended in the middle of this copy left its temporary beside it.
    plat::fs::RemoveLeftoverTemporaries(entry.destination);
    if (plat::fs::Exists(entry.destination)) {
        if (sealing::FileHolds(entry.destination, entry.size, entry.sha256)) return Outcome::Done;
        *conflict = "\"" + entry.destination + "\" holds other bytes than the part that goes there";
        return Outcome::Conflict;
    }
    if (!sealing::FileHolds(entry.source, entry.size, entry.sha256)) {
        *conflict = "\"" + entry.source + "\" is missing or does not hold the part it held when it was made";
        return Outcome::Conflict;
    }
    sealing::FileStep("copy file", entry.destination);
    if (!plat::fs::CopyFile(entry.source, entry.destination, false)) return Outcome::Failed;
    return Outcome::Done;
}

Outcome MoveIdempotent(const TransactionFileEntry& entry, std::string* conflict) {
    const bool sourceThere = plat::fs::Exists(entry.source);
    if (plat::fs::Exists(entry.destination)) {
        if (!sealing::FileHolds(entry.destination, entry.size, entry.sha256)) {
            *conflict = "\"" + entry.destination + "\" holds other bytes than the sealed file that goes there";
            return Outcome::Conflict;
        }
        if (!sourceThere) return Outcome::Done;
        sealing::FileStep("remove moved file", entry.source);
        return plat::fs::RemoveFile(entry.source) || errno == ENOENT ? Outcome::Done : Outcome::Failed;
    }
    if (!sourceThere) {
        *conflict = "neither \"" + entry.source + "\" nor \"" + entry.destination + "\" exists";
        return Outcome::Conflict;
    }
    sealing::FileStep("move sealed file", entry.destination);
    return plat::fs::MoveNoReplace(entry.source, entry.destination) ? Outcome::Done : Outcome::Failed;
}

}  // namespace

bool KelVorakSealingSession::createEncryptionCompleteFile(const std::string& workingDirectory,
                                                          const SealingTransaction& lists, std::string* path) {
    TiXmlDocument document;
    auto* root = new TiXmlElement(kRoot);
    root->SetAttribute("ArchiveRoot", lists.archiveRoot);
    document.LinkEndChild(root);
    AddPaths(root, kVideoDelete, lists.videoDeletes);
    AddEntries(root, kVideoMove, lists.videoMoves);
    AddEntries(root, kVideoCopy, lists.videoCopies);
    AddPaths(root, kAudioDelete, lists.audioDeletes);
    AddEntries(root, kAudioMove, lists.audioMoves);
    AddEntries(root, kAudioCopy, lists.audioCopies);
    AddPaths(root, kArchiveDelete, lists.archivedDeletes);
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    const std::string target = plat::path::Join(workingDirectory, kSealingTransactionFileName);
    if (path) *path = target;
    sealing::FileStep("write transaction file", target);
    return plat::fs::ReplaceFileAtomically(target, printer.Str());
}

bool KelVorakSealingSession::readEncryptionCompleteFile(const std::string& path, SealingTransaction* lists,
                                                        std::string* reason) {
    uint64_t size = 0;
    if (!plat::fs::IsRegularFile(path) || !plat::fs::FileSize(path, &size))
        return Fail(reason, "the transaction file cannot be read");
    if (size > kMaxFileBytes) return Fail(reason, "the transaction file is too large");
    std::string text;
    if (!plat::fs::ReadFile(path, &text)) return Fail(reason, "the transaction file cannot be read");
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) return Fail(reason, std::string("the transaction file is not whole: ") + document.ErrorDesc());
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != kRoot || root->NextSiblingElement())
        return Fail(reason, "the transaction file is no sealing transaction");
    const char* archive = root->Attribute("ArchiveRoot");
    if (!archive) return Fail(reason, "the transaction file names no archive root");

    Roots roots;
    const std::string working = plat::path::Parent(path);
    if (!plat::fs::CanonicalPath(working, &roots.working) ||
        !plat::fs::CanonicalPath(plat::path::Parent(working), &roots.recordings))
        return Fail(reason, "the working directory's path cannot be resolved");
    if (*archive) {
        const std::string sessionRoot = plat::path::Parent(roots.recordings);
        if (!plat::fs::CanonicalPath(archive, &roots.archive) || archive[0] != '/' ||
            plat::fs::IsSameOrInside(roots.archive, sessionRoot) || plat::fs::IsSameOrInside(sessionRoot, roots.archive))
            return Fail(reason, plat::Format("the archive root \"%s\" is, holds or lies inside the session", archive));
    }
    SealingTransaction read;
    read.archiveRoot = archive;
    const bool ok =
        ReadEntries(root, kAudioCopy, Place::Recordings, ".mp3", roots, &read.audioCopies, reason) &&
        ReadEntries(root, kAudioMove, Place::Recordings, ".sealedAudio", roots, &read.audioMoves, reason) &&
        ReadPaths(root, kAudioDelete, Place::Tree, {".mp3"}, roots, &read.audioDeletes, reason) &&
        ReadEntries(root, kVideoCopy, Place::Recordings, ".hxv", roots, &read.videoCopies, reason) &&
        ReadEntries(root, kVideoMove, Place::Recordings, ".sealedVideo", roots, &read.videoMoves, reason) &&
        ReadPaths(root, kVideoDelete, Place::Tree, {".hxv"}, roots, &read.videoDeletes, reason) &&
        ReadPaths(root, kArchiveDelete, Place::Archive, {".mp3", ".hxv"}, roots, &read.archivedDeletes, reason);
    if (!ok) return false;
    *lists = std::move(read);
    return true;
}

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
    for (const auto* list : {&lists.videoDeletes, &lists.audioDeletes}) {
        for (const std::string& path : *list) {
            Log(log, context, "      Deleting " + path);
            folders.insert(plat::path::Parent(path));
            const auto copy = copiedTo.find(path);
            if (copy != copiedTo.end() && sealing::FileHolds(path, copy->second->size, copy->second->sha256)) continue;
            ok = DeleteIdempotent(path, "delete original") && ok;
        }
    }
    for (const auto* list : {&lists.videoCopies, &lists.audioCopies}) {
        for (const TransactionFileEntry& entry : *list) {
            Log(log, context, "      Copying " + entry.source + " to " + entry.destination);
            const Outcome outcome = CopyIdempotent(entry, &reason);
            if (outcome == Outcome::Conflict) {
                if (conflict) *conflict = reason;
                return false;
            }
            ok = outcome == Outcome::Done && ok;
        }
    }
    for (const auto* list : {&lists.videoMoves, &lists.audioMoves}) {
        for (const TransactionFileEntry& entry : *list) {
            Log(log, context, "      Moving " + entry.source + " to " + entry.destination);
            folders.insert(plat::path::Parent(entry.source));
            const Outcome outcome = MoveIdempotent(entry, &reason);
            if (outcome == Outcome::Conflict) {
                if (conflict) *conflict = reason;
                return false;
            }
            ok = outcome == Outcome::Done && ok;
        }
    }
    for (const std::string& path : lists.archivedDeletes) {
        Log(log, context, "      Cleaning up unsealed archive file: " + path);
        folders.insert(plat::path::Parent(path));
        ok = DeleteIdempotent(path, "delete archive copy") && ok;
    }
    // The copies and moves flushed their folders; the deletions are made
    // durable here, before anything may remove the transaction file.
    for (const std::string& folder : folders)
        if (plat::fs::IsDirectory(folder)) ok = plat::fs::SyncFolder(folder) && ok;
    return ok;
}

bool KelVorakSealingSession::removeEncryptionCompleteFile(const std::string& workingDirectory) {
    const std::string path = plat::path::Join(workingDirectory, kSealingTransactionFileName);
    sealing::FileStep("remove transaction file", path);
    return plat::fs::RemoveFile(path) && plat::fs::SyncFolder(workingDirectory);
}
