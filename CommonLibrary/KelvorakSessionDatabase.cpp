#include "CommonLibrary/KelvorakSessionDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "CommonLibrary/ChxSessionLabel.h"
#include "CommonLibrary/ExclusiveFileLock.h"
#include "CommonLibrary/LogTo.h"
#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "CommonLibrary/serialization/XmlText.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// Reads the whole regular file behind fd (at most limit bytes); false when a
// read fails.
bool ReadAll(int fd, size_t limit, std::string* bytes) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(chunk, static_cast<size_t>(n));
        if (bytes->size() > limit) return true;  // refused by the bounds after
    }
}

// The text as TinyXML's file loader hands it to its parser: "\r\n" and a
// lone "\r" become "\n".
std::string NormalizedNewlines(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            out += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            out += bytes[i];
        }
    }
    return out;
}


const char* ShapeText(mode_t mode) {
    return S_ISDIR(mode)    ? "a folder"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                             : "not a file";
}

constexpr const char* kRoot = "database";
constexpr const char* kRootAlternative = "databases";
constexpr const char* kList = "annotations";
constexpr int32_t kLastIndex = 999;

std::string AttributeText(const TiXmlElement& e, const char* name) {
    const char* v = e.Attribute(name);
    return v != nullptr ? std::string(v) : std::string();
}

// The printed document, exactly as the library's file printer writes it,
// with nothing XML 1.0 forbids (xmltext::Printable).
bool PrintDocument(const TiXmlDocument& document, std::string* out) {
    std::unique_ptr<TiXmlNode> copy;
    const auto& printable = static_cast<const TiXmlDocument&>(xmltext::Printable(document, &copy));
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    if (stream == nullptr) return false;
    const bool written = printable.SaveFile(stream);
    const bool closed = std::fclose(stream) == 0;
    if (written && closed && data != nullptr) out->assign(data, size);
    std::free(data);
    return written && closed;
}

TiXmlElement* FindRoot(TiXmlDocument* document) {
    TiXmlElement* root = document->FirstChildElement(kRoot);
    if (root == nullptr) root = document->FirstChildElement(kRootAlternative);
    return root;
}

}  // namespace

KelvorakSessionDatabase::KelvorakSessionDatabase() : PackableObject("KelvorakSessionDatabase") {}

KelvorakSessionDatabase::KelvorakSessionDatabase(std::string folder, std::string location, int year,
                                                 int month, int day)
    : PackableObject("KelvorakSessionDatabase"),
      folder_(std::move(folder)),
      location_(std::move(location)),
      year_(year),
      month_(month),
      day_(day) {
    std::string reason;
    if (!IsSafeNameComponent(location_, &reason)) {
        locationRefused_ = true;
        lastError_ =
            plat::Format("location \"%s\" refused because %s", location_.c_str(), reason.c_str());
    }
}

KelvorakSessionDatabase::~KelvorakSessionDatabase() {
    plat::MutexLock guard(mutex_);
    document_.reset();
}

bool KelvorakSessionDatabase::Serialize(ObjectPacker*) { return false; }
bool KelvorakSessionDatabase::Deserialize(ObjectPacker*) { return false; }
PackableObject* KelvorakSessionDatabase::CreateNew() { return new KelvorakSessionDatabase(); }

std::string KelvorakSessionDatabase::BuildFilePath() {
    plat::MutexLock guard(mutex_);
    if (locationRefused_) return "";
    const std::string name = ChxSessionLabel(location_, year_, month_, day_).GetFileName() + ".xml";
    return plat::path::Join(plat::path::ToNative(folder_), name);
}

bool KelvorakSessionDatabase::Fail(const std::string& reason, Failure kind) {
    // A failure that repeats (a writer retrying a held lock or a damaged
    // file) is logged once, until the next success or another failure.
    if (reason != lastError_) LogErrorTo(logger_, " * KelvorakSessionDatabase, " + reason);
    lastError_ = reason;
    lastFailure_ = kind;
    return false;
}

bool KelvorakSessionDatabase::ReloadIfChanged(bool* changed) {
    plat::MutexLock guard(mutex_);
    bool ignored = false;
    if (changed == nullptr) changed = &ignored;
    *changed = false;
    const std::string path = BuildFilePath();
    if (path.empty()) return Fail(lastError_);
    return ReloadLocked(path, false, changed);
}

bool KelvorakSessionDatabase::ReloadLocked(const std::string& path, bool forced, bool* changed) {
    if (!document_) document_ = std::make_unique<TiXmlDocument>();
    // Never blocks: a FIFO in the file's place opens at once and is refused
    // below with anything else that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        const bool existed = lastSeen_.exists;
        lastSeen_ = FileStamp{};
        unparsable_ = false;
        if (err == ENOENT) {
            // No file is an empty day: what a failed save applied to the
            // document in memory was never written, and must not be found
            // there as stored.
            document_ = std::make_unique<TiXmlDocument>();
            if (existed) *changed = true;
            return false;
        }
        // Something is there that cannot be opened (a socket, no access):
        // it is not written over.
        unparsable_ = true;
        lastSeen_.exists = true;
        return Fail(plat::Format("cannot open %s: %s; it is kept as it is", path.c_str(), std::strerror(err)),
                    Failure::Unreadable);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(plat::Format("cannot look at %s: %s", path.c_str(), std::strerror(err)));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        lastSeen_ = StampOf(st);
        unparsable_ = true;
        document_ = std::make_unique<TiXmlDocument>();
        return Fail(plat::Format("%s is %s, not an annotation database; it is kept as it is", path.c_str(),
                                 ShapeText(st.st_mode)),
                    Failure::Unreadable);
    }
    const FileStamp stamp = StampOf(st);
    if (!forced && stamp == lastSeen_) {
        ::close(fd);
        return !unparsable_;
    }
    // Taken before the load, so that a file that fails to load is not read
    // again until it changes.
    lastSeen_ = stamp;
    *changed = true;
    document_ = std::make_unique<TiXmlDocument>();
    unparsable_ = false;
    // Read even when it says it is empty: a file that cannot be read is
    // kept, never taken for a new one.
    std::string bytes;
    const bool read = ReadAll(fd, xmlnesting::kMaxXmlBytes, &bytes);
    const int readError = errno;
    ::close(fd);
    if (!read) {
        unparsable_ = true;
        return Fail(plat::Format("cannot read %s: %s; it is kept as it is", path.c_str(), std::strerror(readError)),
                    Failure::Unreadable);
    }
    if (bytes.empty()) return false;
    // The parser's stack and time are bounded before it runs (depth,
    // elements, attributes, size).
    std::string why = xmlnesting::Parse(*document_, NormalizedNewlines(bytes));
    if (!why.empty() || FindRoot(document_.get()) == nullptr) {
        unparsable_ = true;
        if (why.empty()) why = "no database element";
        document_ = std::make_unique<TiXmlDocument>();
        return Fail(plat::Format("%s is no readable annotation database (%s); it is kept as it is",
                                 path.c_str(), why.c_str()),
                    Failure::Unreadable);
    }
    return true;
}

int KelvorakSessionDatabase::GetAnnotationCount() {
    plat::MutexLock guard(mutex_);
    if (!document_) return 0;
    TiXmlElement* root = FindRoot(document_.get());
    if (root == nullptr) return 0;
    TiXmlElement* list = root->FirstChildElement(kList);
    if (list == nullptr) return 0;
    int count = 0;
    for (TiXmlElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        ++count;
    }
    return count;
}

KelvorakSessionDatabase::FileStamp KelvorakSessionDatabase::StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.device = static_cast<uint64_t>(st.st_dev);
    return stamp;
}

TiXmlElement* KelvorakSessionDatabase::FindOrCreateList() {
    TiXmlElement* root = FindRoot(document_.get());
    if (root == nullptr) {
        // Only a missing or empty file may get a new structure; anything else
        // without a database root belongs to someone else.
        if (lastSeen_.exists && lastSeen_.size > 0) return nullptr;
        root = document_->LinkEndChild(new TiXmlElement(kRoot))->ToElement();
        root->LinkEndChild(new TiXmlElement(kList));
    }
    TiXmlElement* list = root->FirstChildElement(kList);
    if (list == nullptr) list = root->LinkEndChild(new TiXmlElement(kList))->ToElement();
    return list;
}

KelvorakSessionDatabase::KeyMap KelvorakSessionDatabase::KeysOf(TiXmlElement* list) {
    KeyMap keys;
    for (TiXmlElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const char* tsText = e->Attribute("ts");
        if (tsText == nullptr || *tsText == '\0') continue;
        const char* indexText = e->Attribute("index");
        keys.emplace(Key{plat::Atol(tsText), indexText != nullptr ? plat::Atoi(indexText) : 0}, e);
    }
    return keys;
}

namespace {

KelvorakSessionDatabase::Key Next(KelvorakSessionDatabase::Key key) {
    if (key.index < kLastIndex) return {key.ts, key.index + 1};
    return {key.ts + 1, 0};
}

// The element printed without its key, for comparing two entries: its
// attributes in name order, since the player writes them back in an order
// of its own, then its content.
std::string PrintedWithoutKey(const TiXmlElement& element) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        if (name != "ts" && name != "index") attributes.emplace_back(name, a->Value());
    }
    std::sort(attributes.begin(), attributes.end());
    TiXmlElement copy(element.Value());
    for (const auto& [name, value] : attributes) copy.SetAttribute(name, value);
    for (const TiXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling()) {
        copy.InsertEndChild(*child);
    }
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    copy.Accept(&printer);
    return printer.CStr();
}

// Gives the element the key's attributes where it carries another key (an
// element that already says it is left as written).
void SetKey(TiXmlElement* element, KelvorakSessionDatabase::Key key) {
    const char* indexText = element->Attribute("index");
    if ((indexText != nullptr ? plat::Atoi(indexText) : 0) != key.index)
        element->SetAttribute("index", plat::Format("%d", static_cast<int>(key.index)));
    const char* tsText = element->Attribute("ts");
    if (tsText == nullptr || plat::Atol(tsText) != key.ts)
        element->SetAttribute("ts", plat::Format("%d", static_cast<int>(key.ts)));
}

}  // namespace

KelvorakSessionDatabase::Key KelvorakSessionDatabase::FreeKey(const KeyMap& keys, Key from, const NewEntry& how) {
    Key key = from;
    // Ends within one step per stored entry (and the avoided one).
    while (keys.count(key) != 0 || (key.ts == from.ts && key.index == how.avoid)) key = Next(key);
    return key;
}

std::optional<KelvorakSessionDatabase::Key> KelvorakSessionDatabase::FindStoredCopy(const KeyMap& keys, Key from,
                                                                                  const TiXmlElement& element) const {
    const std::string wanted = PrintedWithoutKey(element);
    for (Key key = from; keys.count(key) != 0; key = Next(key)) {
        if (claimed_.count(key) != 0) continue;
        const auto [first, last] = keys.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (PrintedWithoutKey(*it->second) == wanted) return key;
        }
    }
    return std::nullopt;
}

TiXmlElement* KelvorakSessionDatabase::InsertInOrder(TiXmlElement* list, const TiXmlElement& entry, Key key) {
    for (TiXmlElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const char* tsText = e->Attribute("ts");
        if (tsText == nullptr || *tsText == '\0') continue;
        const char* indexText = e->Attribute("index");
        const Key stored{plat::Atol(tsText), indexText != nullptr ? plat::Atoi(indexText) : 0};
        if (stored > key) return list->InsertBeforeChild(e, entry)->ToElement();
    }
    return list->InsertEndChild(entry)->ToElement();
}

bool KelvorakSessionDatabase::Apply(TiXmlElement* list, KeyMap* keys, PendingEntry& entry) {
    const auto [first, last] = keys->equal_range(entry.key);
    if (entry.kind == Kind::Edit) {
        // The entry of the same author and label when several share the key.
        TiXmlElement* target = nullptr;
        for (auto it = first; it != last && target == nullptr; ++it) {
            if (AttributeText(*it->second, "user") == AttributeText(*entry.element, "user") &&
                AttributeText(*it->second, "labeldata") == AttributeText(*entry.element, "labeldata"))
                target = it->second;
        }
        if (target == nullptr && first != last) target = first->second;
        lastKey_ = entry.key;
        lastFound_ = target != nullptr;
        if (target == nullptr) return false;
        SetKey(entry.element.get(), entry.key);
        TiXmlNode* replaced = list->ReplaceChild(target, *entry.element);
        for (auto it = first; it != last; ++it) {
            if (it->second == target) it->second = replaced->ToElement();
        }
        return true;
    }
    if (entry.kind == Kind::AddOrReplace) {
        // The same author, label and location at the key: an edit. Recorders
        // of one job write alike entries at the same instant; the location
        // tells whose each one is.
        for (auto it = first; it != last; ++it) {
            TiXmlElement* stored = it->second;
            if (AttributeText(*stored, "user") == AttributeText(*entry.element, "user") &&
                AttributeText(*stored, "labeldata") == AttributeText(*entry.element, "labeldata") &&
                AttributeText(*stored, "location") == AttributeText(*entry.element, "location")) {
                it->second = list->ReplaceChild(stored, *entry.element)->ToElement();
                lastKey_ = entry.key;
                return true;
            }
        }
    }
    if (entry.how.mayBeStored) {
        if (const std::optional<Key> copy = FindStoredCopy(*keys, entry.key, *entry.element)) {
            claimed_.insert(*copy);
            lastKey_ = *copy;
            return false;
        }
    }
    // A new entry: the next free key.
    const Key key = FreeKey(*keys, entry.key, entry.how);
    SetKey(entry.element.get(), key);
    keys->emplace(key, InsertInOrder(list, *entry.element, key));
    lastKey_ = key;
    return true;
}

bool KelvorakSessionDatabase::AddOrReplaceAnnotation(const std::string& elementText, int32_t ts,
                                                     int32_t index) {
    PendingEntry entry;
    entry.kind = Kind::AddOrReplace;
    entry.key = {ts, index};
    plat::MutexLock guard(mutex_);
    if (!Parse(elementText, &entry)) return false;
    return AddEntry(std::move(entry));
}

bool KelvorakSessionDatabase::AddNewAnnotation(const std::string& elementText, int32_t ts, const NewEntry& how,
                                               Key* stored) {
    PendingEntry entry;
    entry.kind = Kind::New;
    entry.key = {ts, std::clamp<int32_t>(how.preferred, 0, kLastIndex)};
    entry.how = how;
    plat::MutexLock guard(mutex_);
    if (!Parse(elementText, &entry)) return false;
    const bool ok = AddEntry(std::move(entry));
    if (ok && stored != nullptr) *stored = lastKey_;
    return ok;
}

bool KelvorakSessionDatabase::AddNewAnnotation(const std::string& elementText, int32_t ts, int32_t preferred,
                                               int32_t* index) {
    NewEntry how;
    how.preferred = preferred;
    Key stored;
    const bool ok = AddNewAnnotation(elementText, ts, how, &stored);
    if (ok && index != nullptr) *index = stored.index;
    return ok;
}

bool KelvorakSessionDatabase::ReplaceAnnotation(const std::string& elementText, int32_t ts, int32_t index,
                                                bool* replaced) {
    PendingEntry entry;
    entry.kind = Kind::Edit;
    entry.key = {ts, index};
    entry.how.keepOnFailure = false;
    plat::MutexLock guard(mutex_);
    if (replaced != nullptr) *replaced = false;
    if (!Parse(elementText, &entry)) return false;
    lastFound_ = false;
    const bool ok = AddEntry(std::move(entry));
    if (replaced != nullptr) *replaced = ok && lastFound_;
    return ok;
}

bool KelvorakSessionDatabase::GetAnnotationElements(std::vector<std::string>* out) {
    plat::MutexLock guard(mutex_);
    out->clear();
    const std::string path = BuildFilePath();
    if (path.empty()) return Fail(lastError_);
    bool changed = false;
    ReloadLocked(path, false, &changed);
    if (unparsable_) return false;
    if (!document_) return true;
    TiXmlElement* root = FindRoot(document_.get());
    TiXmlElement* list = root != nullptr ? root->FirstChildElement(kList) : nullptr;
    for (TiXmlElement* e = list != nullptr ? list->FirstChildElement("annotation") : nullptr; e != nullptr;
         e = e->NextSiblingElement("annotation")) {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        e->Accept(&printer);
        out->push_back(printer.CStr());
    }
    return true;
}

bool KelvorakSessionDatabase::Parse(const std::string& elementText, PendingEntry* entry) {
    TiXmlDocument parsed;
    if (std::string why = xmlnesting::Parse(parsed, elementText); !why.empty()) {
        return Fail("an annotation text cannot be read (" + why + "); nothing was stored");
    }
    const TiXmlElement* element = parsed.RootElement();
    if (element == nullptr) {
        return Fail("an annotation text holds no element; nothing was stored");
    }
    entry->element = std::make_unique<TiXmlElement>(*element);
    return true;
}

bool KelvorakSessionDatabase::AddEntry(PendingEntry entry) {
    const bool keep = entry.how.keepOnFailure;
    const int lockTimeoutMs = entry.how.lockTimeoutMs;
    TiXmlElement* const added = entry.element.get();
    pending_.push_back(std::move(entry));
    if (SaveWithin(lockTimeoutMs)) return true;
    // The caller keeps it and tries again.
    if (!keep) std::erase_if(pending_, [added](const PendingEntry& p) { return p.element.get() == added; });
    return false;
}

bool KelvorakSessionDatabase::Save() { return SaveWithin(kLockTimeoutMs); }

bool KelvorakSessionDatabase::SaveWithin(int lockTimeoutMs) {
    plat::MutexLock guard(mutex_);
    const std::string path = BuildFilePath();
    if (path.empty()) return Fail(lastError_);
    if (!EnsureFolderForFile(path)) {
        return Fail(plat::Format("cannot create the folder of %s", path.c_str()));
    }
    ExclusiveFileLock lock;
    std::string error;
    if (!lock.Acquire(path, lockTimeoutMs, &error))
        return Fail(error, lock.TimedOut() ? Failure::LockHeld : Failure::Other);

    bool changed = false;
    ReloadLocked(path, reloadBeforeSave_, &changed);
    reloadBeforeSave_ = false;
    if (unparsable_) {
        return Fail(
            plat::Format("%s is not written over since it does not parse; %d annotation(s) "
                         "wait in memory",
                         path.c_str(), static_cast<int>(pending_.size())),
            Failure::Unreadable);
    }
    TiXmlElement* list = FindOrCreateList();
    if (list == nullptr) {
        return Fail(plat::Format("%s has no database element; it is kept as it is", path.c_str()),
                    Failure::Unreadable);
    }
    KeyMap keys = KeysOf(list);
    // Entries found stored count as found only once this save succeeds: a
    // failed one is tried again with them and finds them again.
    struct ClaimsKept {
        std::set<Key>& claimed;
        std::set<Key> before = claimed;
        bool succeeded = false;
        ~ClaimsKept() {
            if (!succeeded) claimed = std::move(before);
        }
    } claims{claimed_};
    bool changedList = false;
    for (PendingEntry& p : pending_) changedList = Apply(list, &keys, p) || changedList;
    if (!changedList) {
        // Nothing to write (an edit of an entry that is gone, an entry an
        // earlier try had stored).
        claims.succeeded = true;
        pending_.clear();
        lastError_.clear();
        lastFailure_ = Failure::None;
        return true;
    }

    std::string bytes;
    if (!PrintDocument(*document_, &bytes)) {
        reloadBeforeSave_ = true;
        return Fail("cannot print the annotation document");
    }
    // What is written must read back as it is read: damaged markup the parser
    // kept (an unknown node) can print in a form it does not parse again,
    // which would leave the day's annotations unreadable. The file stays as
    // it was and the entries wait in memory.
    TiXmlDocument check;
    if (!xmlnesting::Parse(check, NormalizedNewlines(bytes)).empty() || FindRoot(&check) == nullptr) {
        reloadBeforeSave_ = true;
        return Fail(plat::Format("the annotation document would not read back once written; %s is left as it "
                                 "was and %d annotation(s) wait in memory",
                                 path.c_str(), static_cast<int>(pending_.size())));
    }
    if (!plat::fs::ReplaceFileAtomically(path, bytes)) {
        reloadBeforeSave_ = true;
        // The file may have been replaced all the same (the folder's sync
        // failed after the rename): the next try finds what it wrote.
        for (PendingEntry& p : pending_) {
            if (p.kind != Kind::Edit) p.how.mayBeStored = true;
        }
        return Fail(plat::Format("cannot write %s; %d annotation(s) wait in memory", path.c_str(),
                                 static_cast<int>(pending_.size())));
    }
    // The stamp of what was just written, so the next reload skips it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        lastSeen_ = StampOf(st);
    } else {
        reloadBeforeSave_ = true;
    }
    claims.succeeded = true;
    pending_.clear();
    lastError_.clear();
    lastFailure_ = Failure::None;
    return true;
}

std::string KelvorakSessionDatabase::GetLastError() {
    plat::MutexLock guard(mutex_);
    return lastError_;
}

KelvorakSessionDatabase::Failure KelvorakSessionDatabase::GetLastFailure() {
    plat::MutexLock guard(mutex_);
    return lastFailure_;
}

int KelvorakSessionDatabase::GetPendingCount() {
    plat::MutexLock guard(mutex_);
    return static_cast<int>(pending_.size());
}

void KelvorakSessionDatabase::SetLogger(IAmLoggable* logger) {
    plat::MutexLock guard(mutex_);
    logger_ = logger;
}
