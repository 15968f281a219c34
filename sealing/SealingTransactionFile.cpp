// What the sealing and unsealing transaction files share: list writing, the
// reader's checks of lists and paths, and the idempotent file steps.
#include "sealing/SealingTransactionFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "CommonLibrary/SessionFolders.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SealingHex.h"

namespace sealing::txfile {

namespace {

// Writes the lists of a transaction file as XML, reads them back under strict checks, and runs the
// deletes, copies and moves they name so that a run cut short can be repeated. For writing,
// AddEntries and AddPaths fill a root element that Print turns into text. For reading, LoadText
// fetches the text, ResolveRoots fixes the folders, and ReadPaths and ReadEntries pass their paths
// through PathAllowed, which needs those roots. The checks stop at the first fault and name it
// through Fail. The file steps look at what is on disk first, so they need no record of how far an
// earlier run came.
constexpr uint64_t kMaxFileBytes = 64u << 20;

// Takes a decimal number with nothing after it: "12" gives 12, while "12x" stops at the x and is
// refused. On failure *count keeps its old value.
bool ParseCount(const TiXmlElement* list, size_t* count) {
    const char* text = list->Attribute("count");
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like an overflow.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull accepts a leading minus and wraps the result, so "-1" would pass as a huge count if
    // the first character were not checked.
    if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    *count = static_cast<size_t>(value);
    return true;
}

// The entries of one list: every child must be a File element.
bool ListEntries(const TiXmlElement* root, const char* name, std::vector<const TiXmlElement*>* entries,
                 std::string* reason) {
    const TiXmlElement* list = root->FirstChildElement(name);
    if (!list) return Fail(reason, plat::Format("the list %s is missing", name));
    // FirstChildElement finds the first list of the name; without this check the entries of a
    // second one would be dropped in silence.
    if (list->NextSiblingElement(name)) return Fail(reason, plat::Format("the list %s is there twice", name));
    size_t count = 0;
    if (!ParseCount(list, &count)) return Fail(reason, plat::Format("the list %s has no count", name));
    for (const TiXmlNode* node = list->FirstChild(); node; node = node->NextSibling()) {
        // Comments are skipped before the element check and do not add to the count.
        if (node->Type() == TiXmlNode::TINYXML_COMMENT) continue;
        const TiXmlElement* element = node->ToElement();
        // ToElement gives null for a text node, so stray text between the entries fails here just
        // as a foreign element does.
        if (!element || element->ValueStr() != "File")
            return Fail(reason, plat::Format("the list %s holds something other than File entries", name));
        entries->push_back(element);
    }
    // A list that lost or gained an entry is refused as a whole: a count of 3 over two File
    // elements fails.
    if (entries->size() != count)
        return Fail(reason, plat::Format("the list %s holds %zu entries where its count says %zu", name,
                                         entries->size(), count));
    return true;
}

}  // namespace

// Returns false so that a check can store its reason and leave in one statement. A null reason
// drops the text.
bool Fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

// The text must be longer than the tail: "a.hxv" ends with ".hxv", but ".hxv" alone does not, so a
// bare extension does not pass as a file name.
bool EndsWith(const std::string& text, const char* tail) {
    const std::string_view t(tail);
    return text.size() > t.size() && std::string_view(text).substr(text.size() - t.size()) == t;
}

// LinkEndChild hands the new list to root, so the returned pointer is valid as long as root lives
// and must not be deleted. The count is written before the entries exist; the caller has to link
// exactly that many, or ListEntries refuses the list.
TiXmlElement* AddList(TiXmlElement* root, const char* name, size_t count) {
    auto* list = new TiXmlElement(name);
    list->SetAttribute("count", plat::Format("%zu", count));
    root->LinkEndChild(list);
    return list;
}

void AddEntries(TiXmlElement* root, const char* name, const std::vector<TransactionFileEntry>& entries) {
    TiXmlElement* list = AddList(root, name, entries.size());
    for (const TransactionFileEntry& entry : entries) {
        auto* file = new TiXmlElement("File");
        file->SetAttribute("source", entry.source);
        file->SetAttribute("destination", entry.destination);
        // Decimal digits without a sign, the form ReadEntries parses back.
        file->SetAttribute("size", plat::Format("%llu", static_cast<unsigned long long>(entry.size)));
        file->SetAttribute("sha256", entry.sha256);
        list->LinkEndChild(file);
    }
}

void AddPaths(TiXmlElement* root, const char* name, const std::vector<std::string>& paths) {
    TiXmlElement* list = AddList(root, name, paths.size());
    for (const std::string& path : paths) {
        auto* file = new TiXmlElement("File");
        // The path is the element's one text child, not an attribute; ReadPaths refuses an entry
        // built in another way.
        file->LinkEndChild(new TiXmlText(path));
        list->LinkEndChild(file);
    }
}

// Takes ownership of root: the local document deletes it with the whole tree on return, so the
// caller must not use or delete root afterwards.
std::string Print(TiXmlElement* root) {
    TiXmlDocument document;
    document.LinkEndChild(root);
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.Str();
}

bool LoadText(const std::string& path, std::string* text, std::string* reason) {
    uint64_t size = 0;
    if (!plat::fs::IsRegularFile(path) || !plat::fs::FileSize(path, &size))
        return Fail(reason, "the transaction file cannot be read");
    // The size is checked before the file is read into memory. The limit itself, 67108864 bytes,
    // is still accepted.
    if (size > kMaxFileBytes) return Fail(reason, "the transaction file is too large");
    if (!plat::fs::ReadFile(path, text)) return Fail(reason, "the transaction file cannot be read");
    return true;
}

// For /s/rec/work/t.xml the working directory is /s/rec/work, the recordings folder /s/rec and the
// session's root /s. On failure *roots may be partly filled and must not be used.
bool ResolveRoots(const std::string& path, const char* archive, Roots* roots, std::string* reason) {
    const std::string working = plat::path::Parent(path);
    // The order counts: the copy tree is derived from roots->recordings, which the condition
    // before it has just filled.
    if (!plat::fs::CanonicalPath(working, &roots->working) ||
        !plat::fs::CanonicalPath(plat::path::Parent(working), &roots->recordings) ||
        !plat::fs::CanonicalPath(SpeechCopyTreeOf(roots->recordings), &roots->copies))
        return Fail(reason, "the working directory's path cannot be resolved");
    // Without an archive roots->archive is not touched. While it is empty, PathAllowed refuses
    // whatever path is checked against Place::Archive.
    if (archive && *archive) {
        const std::string sessionRoot = plat::path::Parent(roots->recordings);
        // Both directions are tested: with the session at /s, the archive /s/old lies inside it
        // and the archive / holds it. A relative archive path is refused too.
        if (!plat::fs::CanonicalPath(archive, &roots->archive) || archive[0] != '/' ||
            plat::fs::IsSameOrInside(roots->archive, sessionRoot) ||
            plat::fs::IsSameOrInside(sessionRoot, roots->archive))
            return Fail(reason, plat::Format("the archive root \"%s\" is, holds or lies inside the session", archive));
    }
    return true;
}

// The checks on the text come first, the one on the disk last. The path itself is not changed; the
// canonical form serves for the comparison alone.
bool PathAllowed(const std::string& path, Place place, std::initializer_list<const char*> extensions,
                 const Roots& roots, std::string* reason) {
    if (path.empty() || path[0] != '/') return Fail(reason, "\"" + path + "\" is not an absolute path");
    size_t start = 1;
    // Takes the path apart at its slashes: "/a/../b" gives "a", then "..", and is refused there. A
    // name such as "..a" passes because whole components are compared.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == ".." || part == ".") return Fail(reason, "\"" + path + "\" holds \".\" or \"..\"");
        start = end + 1;
    }
    bool extension = false;
    // One matching extension is enough; with an empty list no path passes.
    for (const char* e : extensions) extension = extension || EndsWith(path, e);
    if (!extension) return Fail(reason, "\"" + path + "\" does not name a file of the kind its list holds");
    // Strictly below a folder, on the canonical path (so a symbolic link
    // that leads elsewhere counts where it leads).
    std::string canonical;
    if (!plat::fs::CanonicalPath(path, &canonical)) return Fail(reason, "\"" + path + "\" cannot be resolved");
    // The slash after the folder's name is required, so that /s/recother/x is not taken to be
    // below /s/rec. The folder itself does not count, nor does an empty root.
    const auto below = [&canonical](const std::string& folder) {
        return !folder.empty() && canonical.size() > folder.size() + 1 &&
               canonical.compare(0, folder.size(), folder) == 0 && canonical[folder.size()] == '/';
    };
    // Stays false for a place that no case handles, so such a path is refused.
    bool allowed = false;
    switch (place) {
        case Place::Tree: allowed = below(roots.recordings) || below(roots.copies); break;
        case Place::Working: allowed = below(roots.working); break;
        // The working directory is a folder of the recordings, so it has to be excluded explicitly
        // here.
        case Place::Recordings:
            allowed = (below(roots.recordings) && !below(roots.working)) || below(roots.copies);
            break;
        // With the archive at /arch, /arch/Recordings/ch/day/a.mp3 leaves
        // "Recordings/ch/day/a.mp3", which has the three slashes asked for; a file one folder
        // higher has two and is refused. The count may start one past the root's length because
        // below() was true first.
        case Place::Archive:
            // The archive's layout: its tree folder (Recordings, asr), the
            // channel folder, the day folder, the file.
            allowed = below(roots.archive) &&
                      std::count(canonical.begin() + static_cast<std::ptrdiff_t>(roots.archive.size()) + 1,
                                 canonical.end(), '/') == 3;
            break;
    }
    if (!allowed) {
        const char* where = place == Place::Working   ? "the working directory"
                            : place == Place::Archive ? "the archive"
                                                      : "the recordings folder";
        return Fail(reason, "\"" + path + "\" does not lie in " + where);
    }
    return true;
}

// Paths are appended to *out as they pass, so after a failure it can hold the first part of the
// list; the caller must not act on it then.
bool ReadPaths(const TiXmlElement* root, const char* name, Place place, std::initializer_list<const char*> extensions,
               const Roots& roots, std::vector<std::string>* out, std::string* reason) {
    std::vector<const TiXmlElement*> entries;
    if (!ListEntries(root, name, &entries, reason)) return false;
    for (const TiXmlElement* entry : entries) {
        const TiXmlNode* child = entry->FirstChild();
        // Exactly one child is allowed and it must be text. An empty entry, a nested element or a
        // comment beside the path fails.
        if (!child || !child->ToText() || child->NextSibling())
            return Fail(reason, plat::Format("an entry of %s holds no path", name));
        const std::string path = child->ValueStr();
        if (!PathAllowed(path, place, extensions, roots, reason)) return false;
        out->push_back(path);
    }
    return true;
}

// Entries are appended as they pass, so *out is complete only when the result is true. The source
// is checked against the working directory whatever the destination's place is.
bool ReadEntries(const TiXmlElement* root, const char* name, Place destination,
                 std::initializer_list<const char*> extensions, const Roots& roots, bool sameName,
                 std::vector<TransactionFileEntry>* out, std::string* reason) {
    std::vector<const TiXmlElement*> entries;
    if (!ListEntries(root, name, &entries, reason)) return false;
    for (const TiXmlElement* element : entries) {
        TransactionFileEntry entry;
        const char* source = element->Attribute("source");
        const char* target = element->Attribute("destination");
        const char* size = element->Attribute("size");
        const char* sha = element->Attribute("sha256");
        if (!source || !*source || !target || !*target)
            return Fail(reason, plat::Format("an entry of %s lacks its source or destination", name));
        if (!size || !*size || !sha || !sealing::IsUpperCaseSha256Text(sha))
            return Fail(reason, plat::Format("an entry of %s lacks the size or hash of its bytes", name));
        char* end = nullptr;
        errno = 0;
        entry.size = std::strtoull(size, &end, 10);
        // The first character must be a digit, which shuts out the signs and blanks strtoull would
        // accept. A size too large for the type shows as errno.
        if (errno != 0 || *end != '\0' || size[0] < '0' || size[0] > '9')
            return Fail(reason, plat::Format("an entry of %s has a size that is no number", name));
        entry.source = source;
        entry.destination = target;
        entry.sha256 = sha;
        if (!PathAllowed(entry.source, Place::Working, extensions, roots, reason) ||
            !PathAllowed(entry.destination, destination, extensions, roots, reason))
            return false;
        // Each path alone may carry a different extension of the list: with .mp3 and .asr allowed,
        // an .mp3 that goes to an .asr gets this far and is refused here.
        if (plat::path::Extension(entry.source) != plat::path::Extension(entry.destination))
            return Fail(reason, "\"" + entry.destination + "\" is not of the kind of the file it receives");
        if (sameName && plat::path::FileName(entry.source) != plat::path::FileName(entry.destination))
            return Fail(reason, "\"" + entry.destination + "\" is not named as the file it receives");
        out->push_back(std::move(entry));
    }
    return true;
}

// Without a callback the line is dropped. The text passed on belongs to line and ends with the
// caller's string.
void Log(SealingStatusCallback log, void* context, const std::string& line) {
    if (log) log(context, line.c_str());
}

// Absence counts as success only when errno says ENOENT; if Exists failed for another reason, the
// removal is tried and decides.
bool DeleteIdempotent(const std::string& path, const char* step) {
    if (!plat::fs::Exists(path) && errno == ENOENT) return true;
    sealing::FileStep(step, path);
    // ENOENT here means the file went away after the check above, which is the state wanted.
    return plat::fs::RemoveFile(path) || errno == ENOENT;
}

bool DeleteArchiveCopies(const std::vector<std::string>& paths, const std::string& archiveRoot, const char* line,
                         SealingStatusCallback log, void* context, std::set<std::string>* folders,
                         std::string* unreached) {
    // Comes before the look at the archive, so a transaction without copies does not fail because
    // the archive is away.
    if (paths.empty()) return true;
    // A copy missing from an archive that is not there is not deleted: it
    // is out of reach.
    const auto recordings = plat::fs::FindChildIgnoringCase(archiveRoot, "Recordings");
    if (!recordings || !plat::fs::IsDirectory(*recordings)) {
        Log(log, context, "      The archive \"" + archiveRoot + "\" cannot be reached; these copies are not deleted:");
        for (const std::string& path : paths) Log(log, context, "         " + path);
        if (unreached)
            *unreached = plat::Format("the archive \"%s\" cannot be reached, so %zu copies of the sealed recordings "
                                      "are still there; connect it and recover again",
                                      archiveRoot.c_str(), paths.size());
        return false;
    }
    bool ok = true;
    for (const std::string& path : paths) {
        Log(log, context, line + path);
        // Noted before the delete, so that the folder of a copy that was gone already, or could
        // not be deleted, is handed to the caller as well. The set keeps a shared folder once.
        folders->insert(plat::path::Parent(path));
        if (!DeleteIdempotent(path, "delete archive copy")) {
            Log(log, context, "      Could not delete " + path + ": " + std::strerror(errno));
            // One failure does not stop the loop; the remaining copies are still tried.
            ok = false;
        }
    }
    return ok;
}

// Compares sizes without hashing, which keeps a check of many files cheap. Equal size does not
// prove equal bytes: that is left to the FileHolds checks of the copy and move steps.
bool OneEndHasItsSize(const TransactionFileEntry& entry, std::string* conflict) {
    for (const std::string* path : {&entry.source, &entry.destination}) {
        uint64_t size = 0;
        if (plat::fs::IsRegularFile(*path) && plat::fs::FileSize(*path, &size) && size == entry.size) return true;
    }
    *conflict = plat::Format("neither \"%s\" nor \"%s\" holds the %llu bytes it is to hold", entry.source.c_str(),
                             entry.destination.c_str(), static_cast<unsigned long long>(entry.size));
    return false;
}

Outcome CopyIdempotent(const TransactionFileEntry& entry, std::string* conflict) {
    // A run ended in the middle of this copy left its temporary beside it.
    plat::fs::RemoveLeftoverTemporaries(entry.destination);
    if (plat::fs::Exists(entry.destination)) {
        // Left by an earlier run that got this far; size and hash must both match before the copy
        // counts as done.
        if (sealing::FileHolds(entry.destination, entry.size, entry.sha256)) return Outcome::Done;
        *conflict = "\"" + entry.destination + "\" holds other bytes than the part that goes there";
        return Outcome::Conflict;
    }
    // Checked before linking, because a link would give wrong bytes the destination's name too.
    if (!sealing::FileHolds(entry.source, entry.size, entry.sha256)) {
        *conflict = "\"" + entry.source + "\" is missing or does not hold the part it held when it was made";
        return Outcome::Conflict;
    }
    sealing::FileStep("copy file", entry.destination);
    // The part is durable in the working directory and stays there until the
    // transaction file is gone: a second name for it is the copy, no byte
    // written again. Where no link can be made (another file system, one
    // without links) its bytes are copied.
    if (plat::fs::LinkNoReplace(entry.source, entry.destination)) return Outcome::Done;
    // Something took the name since the check above. It is not overwritten, and falling through to
    // the byte copy would be wrong; the next run examines it as an existing destination.
    if (errno == EEXIST) return Outcome::Failed;
    if (!plat::fs::CopyFile(entry.source, entry.destination, false)) return Outcome::Failed;
    return Outcome::Done;
}

// What is on disk decides: only the source there means move, both mean finish the removal, only
// the destination means done, neither is a conflict.
Outcome MoveIdempotent(const TransactionFileEntry& entry, const char* step, std::string* conflict) {
    const bool sourceThere = plat::fs::Exists(entry.source);
    if (plat::fs::Exists(entry.destination)) {
        // Checked before the source may be removed, since the source could be the last good copy.
        if (!sealing::FileHolds(entry.destination, entry.size, entry.sha256)) {
            *conflict = "\"" + entry.destination + "\" holds other bytes than the file that goes there";
            return Outcome::Conflict;
        }
        if (!sourceThere) return Outcome::Done;
        // Both names are there (a move by link and unlink was cut between
        // the two): the destination's name must be durable before the
        // source's goes.
        if (!plat::fs::SyncFolder(plat::path::Parent(entry.destination))) return Outcome::Failed;
        sealing::FileStep("remove moved file", entry.source);
        // The condition is the removal or ENOENT taken together, so a source that has vanished
        // meanwhile counts as Done.
        return plat::fs::RemoveFile(entry.source) || errno == ENOENT ? Outcome::Done : Outcome::Failed;
    }
    if (!sourceThere) {
        *conflict = "neither \"" + entry.source + "\" nor \"" + entry.destination + "\" exists";
        return Outcome::Conflict;
    }
    sealing::FileStep(step, entry.destination);
    // The performers flush every folder they changed once, at their end.
    return plat::fs::MoveNoReplace(entry.source, entry.destination, false) ? Outcome::Done : Outcome::Failed;
}

}  // namespace sealing::txfile
