#include "CommonLibrary/CoreRecorderConfigFile.h"

#include <cstring>
#include <memory>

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

namespace corerecorderconfigfile {
namespace {

constexpr const char* kFileName = "CoreRecorderConfig.xml";
constexpr const char* kPackerName = "CoreRecorderConfig";
constexpr const char* kDoesNotParse = "does not parse";
constexpr const char* kRecordersUnread = "holds recorders that could not be read";
constexpr const char* kForeignRoot = "is not a recorder configuration (its root element is "
                                     "not CoreRecorderConfig)";
constexpr const char* kRecorderElement = "CRecorderConfig";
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
    document.Parse(bytes.c_str());
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr) return 0;
    int count = 0;
    for (const TiXmlElement* e = root->FirstChildElement(kRecorderElement); e != nullptr;
         e = e->NextSiblingElement(kRecorderElement)) {
        ++count;
    }
    return count;
}

// Sets a file that does not parse aside (the platform's one rule for
// unreadable files) and says so in the log. Never replaces anything.
bool SetAside(const std::string& path, const char* reason, std::string* newPath,
              IAmLoggable* logger) {
    std::string candidate;
    if (plat::fs::SetAsideUnreadable(path, &candidate)) {
        LogErrorTo(logger, plat::Format("**WARNING * LoadConfig, %s %s; it is kept as %s and "
                                        "the defaults are used",
                                        path.c_str(), reason, candidate.c_str()));
        if (newPath != nullptr) *newPath = candidate;
        return true;
    }
    LogErrorTo(logger, plat::Format("**ERROR * LoadConfig, %s %s and cannot be set aside; it "
                                    "is left untouched",
                                    path.c_str(), reason));
    return false;
}

bool WriteDocument(const std::string& path, PackableObject* record, const std::string& rootName,
                   IAmLoggable* logger, CCoreRecorderConfig* guardRecorders) {
    if (path.empty()) {
        LogErrorTo(logger, "**ERROR * " + rootName + ", no data folder to write into");
        return false;
    }
    XmlPacker packer(rootName);
    record->Serialize(&packer);
    std::unique_ptr<RawMessage> text(packer.SaveToBuffer());
    const std::string bytes = text ? std::string(reinterpret_cast<const char*>(text->GetData()),
                                                 static_cast<size_t>(text->GetLength()))
                                   : std::string();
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
        // it holds none.
        std::string current;
        if (plat::fs::Exists(path) && plat::fs::ReadFile(path, &current) && !current.empty()) {
            const char* reason = Unreadable(current);
            if (reason == nullptr && guardRecorders->GetVirtualRecorderConfigurationCount() == 0 &&
                CountRecorderElements(current) > 0) {
                reason = kRecordersUnread;
            }
            if (reason != nullptr && !SetAside(path, reason, nullptr, logger)) return false;
        }
    }
    if (!plat::fs::ReplaceFileAtomically(path, bytes)) {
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
                std::string* setAsidePath) {
    if (config == nullptr || path.empty()) return LoadResult::kFailed;
    if (!plat::fs::Exists(path)) {
        LogDiagnosticTo(logger, "**WARNING * LoadConfig, Failed to load file!");
        return LoadResult::kMissing;
    }
    XmlPacker packer(kPackerName);
    {
        // Held until the bytes that failed to parse are set aside, so that a
        // file another writer has just replaced is never the one renamed.
        ExclusiveFileLock lock;
        std::string error;
        std::string bytes;
        if (!lock.Acquire(path, kLockTimeoutMs, &error) || !plat::fs::ReadFile(path, &bytes)) {
            LogErrorTo(logger, "**WARNING * LoadConfig, Failed to load file! " + error);
            return LoadResult::kFailed;
        }
        if (bytes.empty()) {
            LogDiagnosticTo(logger, "**WARNING * LoadConfig, Failed to load file!");
            return LoadResult::kMissing;
        }
        if (!LoadDocument(bytes, &packer)) {
            return SetAside(path, kDoesNotParse, setAsidePath, logger) ? LoadResult::kSetAside
                                                                      : LoadResult::kFailed;
        }
        // Another program's document: the defaults that follow must not
        // replace it.
        if (!HasOurRoot(packer)) {
            return SetAside(path, kForeignRoot, setAsidePath, logger) ? LoadResult::kSetAside
                                                                     : LoadResult::kFailed;
        }
        LogDiagnosticTo(logger, " * LoadConfig, File loaded successfully.");
        const int before = config->GetVirtualRecorderConfigurationCount();
        config->Deserialize2(&packer, logger);
        LogDiagnosticTo(logger, " * LoadConfig, File Deserialized successfully.");
        // Recorders in the file but none read: the defaults that follow must
        // not replace the only copy of the channel maps.
        if (config->GetVirtualRecorderConfigurationCount() == before &&
            CountRecorderElements(bytes) > 0) {
            return SetAside(path, kRecordersUnread, setAsidePath, logger) ? LoadResult::kSetAside
                                                                          : LoadResult::kFailed;
        }
    }
    return LoadResult::kLoaded;
}

bool Save(const std::string& path, CCoreRecorderConfig* config, IAmLoggable* logger) {
    if (config == nullptr) return false;
    return WriteDocument(path, config, kPackerName, logger, config);
}

bool SaveDeviceCollection(const std::string& path, const std::string& rootName,
                          PackableObjectCollection* devices, IAmLoggable* logger) {
    if (devices == nullptr) return false;
    return WriteDocument(path, devices, rootName, logger, nullptr);
}

}  // namespace corerecorderconfigfile
