#include "CommonLibrary/CoreRecorderConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/ExclusiveFileLock.h"
#include "CommonLibrary/LogTo.h"
#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "CommonLibrary/serialization/XmlNesting.h"

namespace corerecorderconfigfile {
namespace {

constexpr const char* kFileName = "CoreRecorderConfig.xml";
constexpr const char* kPackerName = "CoreRecorderConfig";
constexpr const char* kDoesNotParse = "does not parse";
constexpr const char* kTooLarge = "is larger than 8 MiB, more than any configuration holds";
constexpr const char* kRecordersUnread = "holds recorders that could not be read";
constexpr const char* kForeignRoot = "is not a recorder configuration (its root element is "
                                     "not CoreRecorderConfig)";
constexpr const char* kRecorderElement = "CRecorderConfig";
constexpr const char* kChannelElement = "ChxVirtualChannel";
constexpr int kLockTimeoutMs = 10000;

// Loads the bytes into packer; true when they are a well-formed document
// with an element.
bool LoadDocument(const std::string& bytes, XmlPacker* packer) {
    RawMessage message(bytes.data(), static_cast<int32_t>(bytes.size()));
    packer->LoadFromBuffer(&message);
    return packer->HasRoot();
}

bool HasOurRoot(const XmlPacker& packer) {
    return packer.GetRoot() != nullptr && std::strcmp(packer.GetRoot()->Value(), kPackerName) == 0;
}

// Why the bytes cannot be read as a configuration; null when they can.
const char* Unreadable(const std::string& bytes) {
    XmlPacker probe(kPackerName);
    if (!LoadDocument(bytes, &probe)) return kDoesNotParse;
    return HasOurRoot(probe) ? nullptr : kForeignRoot;
}

// The number of recorder elements directly below the document's root.
int CountRecorderElements(const std::string& bytes) {
    TiXmlDocument document;
    if (!xmlnesting::Parse(document, bytes).empty()) return 0;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) return 0;
    int count = 0;
    for (const TiXmlElement* e = root->FirstChildElement(kRecorderElement); e != nullptr;
         e = e->NextSiblingElement(kRecorderElement)) {
        ++count;
    }
    return count;
}

// What stands at path, following a symbolic link (which is then set aside
// itself, never its target).
enum class Shape { kMissing, kRegular, kOther, kUnknown };

Shape ShapeOf(const std::string& path, std::string* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            struct stat link {};
            // A link to nothing is in the way all the same.
            if (::lstat(path.c_str(), &link) == 0) {
                *what = "a link to nothing";
                return Shape::kOther;
            }
            return Shape::kMissing;
        }
        *what = std::strerror(errno);
        return Shape::kUnknown;
    }
    if (S_ISREG(st.st_mode)) return Shape::kRegular;
    *what = S_ISDIR(st.st_mode)    ? "a folder"
            : S_ISFIFO(st.st_mode) ? "a FIFO"
            : S_ISSOCK(st.st_mode) ? "a socket"
            : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                          : "not a file";
    return Shape::kOther;
}

// The recorders of a parsed document, with their channel counts, against
// the configuration's limits; counted before anything is read from it.
bool DocumentWithinLimits(const XmlPacker& packer, std::string* why) {
    std::vector<std::pair<std::string, int>> counts;
    for (const TiXmlElement* r = packer.GetRoot()->FirstChildElement(kRecorderElement); r != nullptr;
         r = r->NextSiblingElement(kRecorderElement)) {
        int channels = 0;
        for (const TiXmlElement* c = r->FirstChildElement(kChannelElement); c != nullptr;
             c = c->NextSiblingElement(kChannelElement)) {
            ++channels;
        }
        const TiXmlElement* location = r->FirstChildElement("Location");
        counts.emplace_back(location != nullptr && location->GetText() != nullptr ? location->GetText() : "",
                            channels);
    }
    return CCoreRecorderConfig::CountsWithinLimits(counts, why);
}

void Tell(std::string* out, const std::string& text) {
    if (out != nullptr) *out = text;
}

// Sets a file that does not parse aside (the platform's one rule for
// unreadable files) and says so in the log. Never replaces anything.
bool SetAside(const std::string& path, const std::string& reason, std::string* newPath,
              IAmLoggable* logger, std::string* problem = nullptr) {
    std::string candidate;
    if (plat::fs::SetAsideUnreadable(path, &candidate)) {
        const std::string text = plat::Format("%s %s; it is kept as %s and the defaults are used", path.c_str(),
                                              reason.c_str(), candidate.c_str());
        LogErrorTo(logger, "**WARNING * LoadConfig, " + text);
        Tell(problem, text);
        if (newPath != nullptr) *newPath = candidate;
        return true;
    }
    const std::string text =
        plat::Format("%s %s and cannot be set aside; it is left untouched", path.c_str(), reason.c_str());
    LogErrorTo(logger, "**ERROR * LoadConfig, " + text);
    Tell(problem, text);
    return false;
}

// The document's bytes as they are written to its file.
std::string DocumentBytes(PackableObject* record, const std::string& rootName) {
    XmlPacker packer(rootName);
    record->Serialize(&packer);
    std::unique_ptr<RawMessage> text(packer.SaveToBuffer());
    return text ? std::string(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength()))
                : std::string();
}

// bytes: the document's (DocumentBytes).
bool WriteDocument(const std::string& path, const std::string& bytes, const std::string& rootName,
                   IAmLoggable* logger, CCoreRecorderConfig* guardRecorders) {
    if (path.empty()) {
        LogErrorTo(logger, "**ERROR * " + rootName + ", no data folder to write into");
        return false;
    }
    if (!plat::fs::CreateDirectories(plat::path::Parent(path))) {
        LogErrorTo(logger, "**ERROR * cannot create the folder of " + path);
        return false;
    }
    ExclusiveFileLock lock;
    std::string error;
    if (!lock.Acquire(path, kLockTimeoutMs, &error)) {
        LogErrorTo(logger, "**ERROR * " + error);
        return false;
    }
    if (guardRecorders != nullptr) {
        // What is in the way is kept aside when it does not parse, is
        // another program's document, or holds recorders and what replaces
        // it holds none. A file that cannot be read, or holds more than the
        // limits allow, is the user's and is not written over; nor is
        // anything that is not a file.
        std::string what;
        const Shape shape = ShapeOf(path, &what);
        if (shape == Shape::kUnknown) {
            LogErrorTo(logger, "**ERROR * SaveConfig, cannot look at " + path + " (" + what + "); it is not written over");
            return false;
        }
        if (shape == Shape::kOther) {
            // Loading sets it aside; a save never moves it out of its way.
            LogErrorTo(logger, "**ERROR * SaveConfig, " + path + " is " + what + ", not a file; nothing is written");
            return false;
        }
        std::string current;
        if (shape == Shape::kRegular && !plat::fs::ReadFile(path, &current, plat::fs::kMaxSettingsFileBytes)) {
            if (errno != EFBIG) {
                LogErrorTo(logger, plat::Format("**ERROR * SaveConfig, %s exists but cannot be read (%s); it is not "
                                                "written over",
                                                path.c_str(), std::strerror(errno)));
                return false;
            }
            if (!SetAside(path, kTooLarge, nullptr, logger)) return false;
        }
        if (!current.empty()) {
            const char* reason = Unreadable(current);
            if (reason == nullptr) {
                XmlPacker probe(kPackerName);
                std::string why;
                if (LoadDocument(current, &probe) && !DocumentWithinLimits(probe, &why)) {
                    LogErrorTo(logger, "**ERROR * SaveConfig, " + path + ": " + why + "; it is not written over");
                    return false;
                }
            }
            if (reason == nullptr && guardRecorders->GetVirtualRecorderConfigurationCount() == 0 &&
                CountRecorderElements(current) > 0) {
                reason = kRecordersUnread;
            }
            if (reason != nullptr && !SetAside(path, reason, nullptr, logger)) return false;
        }
    }
    if (!plat::fs::ReplaceFileAtomically(path, bytes, plat::fs::NewFileAccess::OwnerOnly)) {
        LogErrorTo(logger, "**ERROR * cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace

std::string DefaultPath() {
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    return folder.empty() ? std::string() : plat::path::Join(folder, kFileName);
}

LoadResult Load(const std::string& path, CCoreRecorderConfig* config, IAmLoggable* logger,
                std::string* setAsidePath, std::string* problem) {
    if (config == nullptr || path.empty()) return LoadResult::kFailed;
    std::string what;
    const Shape shape = ShapeOf(path, &what);
    if (shape == Shape::kMissing) {
        LogDiagnosticTo(logger, "**WARNING * LoadConfig, Failed to load file!");
        return LoadResult::kMissing;
    }
    auto fail = [&](const std::string& text) {
        LogErrorTo(logger, "**WARNING * LoadConfig, Failed to load file! " + text);
        Tell(problem, text);
        return LoadResult::kFailed;
    };
    if (shape == Shape::kUnknown) return fail("cannot look at " + path + " (" + what + ")");
    XmlPacker packer(kPackerName);
    {
        // Held until the bytes that failed to parse are set aside, so that a
        // file another writer has just replaced is never the one renamed.
        ExclusiveFileLock lock;
        std::string error;
        if (!lock.Acquire(path, kLockTimeoutMs, &error)) return fail(error);
        // Never opened, so never waited on or read without end.
        if (shape == Shape::kOther) {
            return SetAside(path, "is " + what + ", not a file", setAsidePath, logger, problem)
                       ? LoadResult::kSetAside
                       : LoadResult::kFailed;
        }
        std::string bytes;
        if (!plat::fs::ReadFile(path, &bytes, plat::fs::kMaxSettingsFileBytes)) {
            if (errno == EFBIG)
                return SetAside(path, kTooLarge, setAsidePath, logger, problem) ? LoadResult::kSetAside
                                                                               : LoadResult::kFailed;
            return fail(plat::Format("%s cannot be read (%s); it is kept as it is and nothing is saved over it",
                                     path.c_str(), std::strerror(errno)));
        }
        if (bytes.empty()) {
            LogDiagnosticTo(logger, "**WARNING * LoadConfig, Failed to load file!");
            return LoadResult::kMissing;
        }
        if (!LoadDocument(bytes, &packer)) {
            return SetAside(path, std::string(kDoesNotParse) + " (" + packer.LastParseError() + ")", setAsidePath,
                            logger, problem)
                       ? LoadResult::kSetAside
                       : LoadResult::kFailed;
        }
        // Another program's document: the defaults that follow must not
        // replace it.
        if (!HasOurRoot(packer)) {
            return SetAside(path, kForeignRoot, setAsidePath, logger, problem) ? LoadResult::kSetAside
                                                                              : LoadResult::kFailed;
        }
        std::string why;
        if (!DocumentWithinLimits(packer, &why))
            return fail(path + ": " + why + "; it is kept as it is and nothing is saved over it");
        LogDiagnosticTo(logger, " * LoadConfig, File loaded successfully.");
        const int before = config->GetVirtualRecorderConfigurationCount();
        config->Deserialize2(&packer, logger);
        LogDiagnosticTo(logger, " * LoadConfig, File Deserialized successfully.");
        // Recorders in the file but none read: the defaults that follow must
        // not replace the only copy of the channel maps.
        if (config->GetVirtualRecorderConfigurationCount() == before &&
            CountRecorderElements(bytes) > 0) {
            return SetAside(path, kRecordersUnread, setAsidePath, logger, problem) ? LoadResult::kSetAside
                                                                                  : LoadResult::kFailed;
        }
        // Values replaced by their defaults reach the file at the next save:
        // what it held before is kept beside it.
        if (config->HasLoadNotes()) {
            std::string copy;
            if (plat::fs::SetAsideUnreadable(path, &copy, true)) {
                LogErrorTo(logger, plat::Format("**WARNING * LoadConfig, %s held values out of range, corrected "
                                                "as logged above; the file as it was is kept as %s",
                                                path.c_str(), copy.c_str()));
            } else {
                LogErrorTo(logger, plat::Format("**WARNING * LoadConfig, %s held values out of range, corrected "
                                                "as logged above; no copy of it could be kept",
                                                path.c_str()));
            }
        }
    }
    return LoadResult::kLoaded;
}

bool Save(const std::string& path, CCoreRecorderConfig* config, IAmLoggable* logger) {
    if (config == nullptr) return false;
    return WriteDocument(path, DocumentBytes(config, kPackerName), kPackerName, logger, config);
}

bool SaveDeviceCollection(const std::string& path, const std::string& rootName,
                          PackableObjectCollection* devices, IAmLoggable* logger) {
    if (devices == nullptr) return false;
    // The lists change when a device comes or goes, not at every start: a
    // file that already says the same is left as it is (its replacement
    // would cost two syncs and a rename each time). Files are only ever
    // replaced whole, so what is read is one writer's whole document.
    const std::string bytes = DocumentBytes(devices, rootName);
    std::string current;
    // (A missing file, the first time, is no news worth a line.)
    if (!path.empty() && plat::fs::Exists(path) &&
        plat::fs::ReadFile(path, &current, plat::fs::kMaxSettingsFileBytes) && current == bytes)
        return true;
    return WriteDocument(path, bytes, rootName, logger, nullptr);
}

namespace {

// from's XML form read back as a document, as a Load would find it on disk.
bool ToDocument(CCoreRecorderConfig* from, XmlPacker* document) {
    XmlPacker packer(kPackerName);
    from->Serialize(&packer);
    std::unique_ptr<RawMessage> text(packer.SaveToBuffer());
    if (!text) return false;
    return LoadDocument(
        std::string(reinterpret_cast<const char*>(text->GetData()), static_cast<size_t>(text->GetLength())), document);
}

}  // namespace

bool CopyInto(CCoreRecorderConfig* from, CCoreRecorderConfig* into) {
    if (from == nullptr || into == nullptr || from == into) return false;
    XmlPacker document(kPackerName);
    if (!ToDocument(from, &document)) return false;
    into->Deserialize(&document);
    return true;
}

bool ReplaceWith(CCoreRecorderConfig* from, CCoreRecorderConfig* into) {
    if (from == nullptr || into == nullptr || from == into) return false;
    XmlPacker document(kPackerName);
    if (!ToDocument(from, &document)) return false;
    into->RemoveAllVirtualRecorderConfigurations();
    into->Deserialize(&document);
    return true;
}

}  // namespace corerecorderconfigfile
