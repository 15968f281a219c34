#include "CommonLibrary/KelvorakSessionDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "CommonLibrary/ChxSessionLabel.h"
#include "CommonLibrary/ExclusiveFileLock.h"
#include "CommonLibrary/LogTo.h"
#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/serialization/XmlNesting.h"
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

// The printed document, exactly as the library's file printer writes it.
bool PrintDocument(const TiXmlDocument& document, std::string* out) {
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    if (stream == nullptr) return false;
    const bool written = document.SaveFile(stream);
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

bool KelvorakSessionDatabase::Fail(const std::string& reason) {
    lastError_ = reason;
    LogErrorTo(logger_, " * KelvorakSessionDatabase, " + reason);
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
        lastSeen_ = FileStamp{};
        unparsable_ = false;
        if (err == ENOENT) return false;
        // Something is there that cannot be opened (a socket, no access):
        // it is not written over.
        unparsable_ = true;
        lastSeen_.exists = true;
        return Fail(plat::Format("cannot open %s: %s; it is kept as it is", path.c_str(), std::strerror(err)));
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
                                 ShapeText(st.st_mode)));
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
        return Fail(plat::Format("cannot read %s: %s; it is kept as it is", path.c_str(), std::strerror(readError)));
    }
    if (bytes.empty()) return false;
    // The parser's stack and time are bounded before it runs (depth,
    // elements, attributes, size).
    if (const std::string why = xmlnesting::Refusal(bytes); !why.empty()) {
        unparsable_ = true;
        return Fail(plat::Format("%s is no readable annotation database (%s); it is kept as it is", path.c_str(),
                                 why.c_str()));
    }
    xmlnesting::Parse(*document_, NormalizedNewlines(bytes));
    if (document_->Error() || FindRoot(document_.get()) == nullptr) {
        unparsable_ = true;
        const std::string why = document_->Error() ? document_->ErrorDesc() : "no database element";
        document_ = std::make_unique<TiXmlDocument>();
        return Fail(plat::Format("%s is no readable annotation database (%s); it is kept as it is",
                                 path.c_str(), why.c_str()));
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

void KelvorakSessionDatabase::Insert(TiXmlElement* list, const TiXmlElement& entry, int32_t ts,
                                     int32_t index) {
    TiXmlElement fresh(entry);
    const std::string user = AttributeText(fresh, "user");
    const std::string labeldata = AttributeText(fresh, "labeldata");
    // Recorders of one job write alike entries into one database at the
    // same instant; the location tells whose each one is.
    const std::string location = AttributeText(fresh, "location");
    // Once moved past a collision the entry is a new one: it may only be
    // inserted, never taken as an edit of whatever holds the later key.
    bool moved = false;
    for (TiXmlElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const char* tsText = e->Attribute("ts");
        if (tsText == nullptr || *tsText == '\0') continue;
        const int32_t storedTs = plat::Atol(tsText);
        if (storedTs > ts) {
            list->InsertBeforeChild(e, fresh);
            return;
        }
        if (storedTs < ts) continue;
        const char* indexText = e->Attribute("index");
        const int32_t storedIndex = indexText != nullptr ? plat::Atoi(indexText) : 0;
        if (storedIndex > index) {
            list->InsertBeforeChild(e, fresh);
            return;
        }
        if (storedIndex < index) continue;
        if (!moved && AttributeText(*e, "user") == user &&
            AttributeText(*e, "labeldata") == labeldata &&
            AttributeText(*e, "location") == location) {
            list->ReplaceChild(e, fresh);
            return;
        }
        // Another source in the same millisecond: both entries stay, the new
        // one a millisecond later.
        if (index < kLastIndex) {
            ++index;
        } else {
            index = 0;
            ++ts;
        }
        moved = true;
        fresh.SetAttribute("index", plat::Format("%d", static_cast<int>(index)));
        fresh.SetAttribute("ts", plat::Format("%d", static_cast<int>(ts)));
    }
    list->InsertEndChild(fresh);
}

bool KelvorakSessionDatabase::AddOrReplaceAnnotation(const std::string& elementText, int32_t ts,
                                                     int32_t index) {
    return AddEntry(elementText, ts, index, false);
}

bool KelvorakSessionDatabase::AddNewAnnotation(const std::string& elementText, int32_t ts, int32_t preferred,
                                               int32_t* index) {
    plat::MutexLock guard(mutex_);
    const bool stored = AddEntry(elementText, ts, std::clamp<int32_t>(preferred, 0, kLastIndex), true);
    if (stored && index != nullptr) *index = lastNewIndex_;
    return stored;
}

int32_t KelvorakSessionDatabase::FreeIndex(TiXmlElement* list, int32_t ts, int32_t preferred) {
    std::vector<bool> used(kLastIndex + 1, false);
    for (TiXmlElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const char* tsText = e->Attribute("ts");
        const char* indexText = e->Attribute("index");
        if (tsText == nullptr || indexText == nullptr || plat::Atol(tsText) != ts) continue;
        const int i = plat::Atoi(indexText);
        if (i >= 0 && i <= kLastIndex) used[static_cast<size_t>(i)] = true;
    }
    for (int step = 0; step <= kLastIndex; ++step) {
        const int32_t i = (preferred + step) % (kLastIndex + 1);
        if (!used[static_cast<size_t>(i)]) return i;
    }
    return preferred;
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

bool KelvorakSessionDatabase::AddEntry(const std::string& elementText, int32_t ts, int32_t index, bool newIndex) {
    plat::MutexLock guard(mutex_);
    if (std::string why = xmlnesting::Refusal(elementText); !why.empty()) {
        return Fail("an annotation text cannot be read (" + why + "); nothing was stored");
    }
    TiXmlDocument parsed;
    xmlnesting::Parse(parsed, elementText);
    const TiXmlElement* element = parsed.RootElement();
    if (parsed.Error() || element == nullptr) {
        return Fail("an annotation text holds no element; nothing was stored");
    }
    PendingEntry entry;
    entry.element = std::make_unique<TiXmlElement>(*element);
    entry.ts = ts;
    entry.index = index;
    entry.newIndex = newIndex;
    pending_.push_back(std::move(entry));
    return Save();
}

bool KelvorakSessionDatabase::Save() {
    plat::MutexLock guard(mutex_);
    const std::string path = BuildFilePath();
    if (path.empty()) return Fail(lastError_);
    if (!EnsureFolderForFile(path)) {
        return Fail(plat::Format("cannot create the folder of %s", path.c_str()));
    }
    ExclusiveFileLock lock;
    std::string error;
    if (!lock.Acquire(path, kLockTimeoutMs, &error)) return Fail(error);

    bool changed = false;
    ReloadLocked(path, reloadBeforeSave_, &changed);
    reloadBeforeSave_ = false;
    if (unparsable_) {
        return Fail(
            plat::Format("%s is not written over since it does not parse; %d annotation(s) "
                         "wait in memory",
                         path.c_str(), static_cast<int>(pending_.size())));
    }
    TiXmlElement* list = FindOrCreateList();
    if (list == nullptr) {
        return Fail(plat::Format("%s has no database element; it is kept as it is", path.c_str()));
    }
    for (PendingEntry& p : pending_) {
        if (p.newIndex) {
            p.index = FreeIndex(list, p.ts, p.index);
            p.element->SetAttribute("index", plat::Format("%d", static_cast<int>(p.index)));
            lastNewIndex_ = p.index;
        }
        Insert(list, *p.element, p.ts, p.index);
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
    if (xmlnesting::Refusal(bytes).empty()) xmlnesting::Parse(check, NormalizedNewlines(bytes));
    if (!xmlnesting::Refusal(bytes).empty() || check.Error() || FindRoot(&check) == nullptr) {
        reloadBeforeSave_ = true;
        return Fail(plat::Format("the annotation document would not read back once written; %s is left as it "
                                 "was and %d annotation(s) wait in memory",
                                 path.c_str(), static_cast<int>(pending_.size())));
    }
    if (!plat::fs::ReplaceFileAtomically(path, bytes)) {
        reloadBeforeSave_ = true;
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
    pending_.clear();
    lastError_.clear();
    return true;
}

std::string KelvorakSessionDatabase::GetLastError() {
    plat::MutexLock guard(mutex_);
    return lastError_;
}

int KelvorakSessionDatabase::GetPendingCount() {
    plat::MutexLock guard(mutex_);
    return static_cast<int>(pending_.size());
}

void KelvorakSessionDatabase::SetLogger(IAmLoggable* logger) {
    plat::MutexLock guard(mutex_);
    logger_ = logger;
}
