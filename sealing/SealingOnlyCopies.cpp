// Which files of a working directory are the only copy of recorded data: the
// check before a working directory is removed whole.
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/hxv/HxvCompressedVideoFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"

namespace {

// Times are kept to the millisecond in names and headers.
constexpr double kSameTime = 0.002;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Regular files below folder (links and other kinds are no copy of anything
// and are never followed), full paths.
void RegularFilesBelow(const std::string& folder, const std::function<bool(const std::string&)>& enter,
                       std::vector<std::string>* out) {
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    for (const auto& e : entries) {
        const std::string path = plat::path::Join(folder, e.name);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (enter(e.name)) RegularFilesBelow(path, enter, out);
        } else if (S_ISREG(st.st_mode)) {
            out->push_back(path);
        }
    }
}

struct Content {
    uint64_t size = 0;
    std::string sha256;
};
std::optional<Content> ContentOf(const std::string& path) {
    Content c;
    if (!sealing::HashFileHex(path, &c.sha256, &c.size)) return std::nullopt;
    return c;
}

// A plain recording's time span and, for a channel file, its channel.
struct Span {
    bool known = false;
    double start = 0, end = 0;
    int folder = -1, channel = -1;
};
Span SpanOf(const std::string& path) {
    Span span;
    if (!EndsWith(path, ".hxv")) {
        KelVorakMp3CompressedAudioFile file(path, true);
        KelVorakMp3CompressedAudioFile::parseFileName(path, nullptr, nullptr, nullptr, &span.folder, &span.channel);
        span.start = file.getStartTime();
        span.end = file.getEndTime();
    } else {
        HxvCompressedVideoFile file(path.c_str());
        span.start = file.getStartTime();
        span.end = file.getEndTime();
    }
    span.known = std::isfinite(span.start) && std::isfinite(span.end) && span.start > 0 && span.end >= span.start;
    return span;
}

bool IsSealedName(const std::string& name) {
    return EndsWith(name, ".sealedAudio") || EndsWith(name, ".sealedVideo") || EndsWith(name, ".sealedMix");
}
bool IsPlainName(const std::string& name) {
    return EndsWith(name, ".mp3") || EndsWith(name, ".hxv") || EndsWith(name, ".mix") || EndsWith(name, ".asr");
}

// The recordings tree outside the working directory and the job's
// speech-recognition copy tree beside it, looked at lazily.
class Tree {
public:
    explicit Tree(const std::string& recordings) {
        RegularFilesBelow(
            recordings,
            [](const std::string& name) { return name.rfind(KelVorakSealingSession::kWorkingDirectoryName, 0) != 0; },
            &files_);
        RegularFilesBelow(SpeechCopyTreeOf(recordings), [](const std::string&) { return true; }, &files_);
        for (const std::string& path : files_) byName_.emplace(plat::path::FileName(path), path);
    }
    // A file of that name holding content.
    bool holds(const std::string& name, const Content& content) {
        const auto [first, last] = byName_.equal_range(name);
        for (auto it = first; it != last; ++it) {
            const auto c = content_(it->second);
            if (c && c->size == content.size && c->sha256 == content.sha256) return true;
        }
        return false;
    }
    // A sealed file whose header restores name with these bytes.
    bool sealedRestoring(const std::string& name, const Content& content) {
        for (const std::string& path : files_) {
            if (!IsSealedName(path)) continue;
            bool ok = false;
            KelVorakEncryptedMediaFile header(path, &ok);
            if (ok && header.originalFileNameIs() == name && header.originalLengthIs() == content.size &&
                header.originalHashIs() == content.sha256)
                return true;
        }
        return false;
    }
    // A plain recording of that extension (and channel, for a channel file)
    // whose span holds [start, end]; folder limits it to one folder when set.
    bool covered(const std::string& extension, const Span& span, const std::string& folder) {
        if (!span.known) return false;
        for (const std::string& path : files_) {
            if (!EndsWith(path, extension)) continue;
            if (!folder.empty() && !plat::fs::IsSameOrInside(plat::path::Parent(path), folder)) continue;
            const Span& other = span_(path);
            if (!other.known || other.folder != span.folder || other.channel != span.channel) continue;
            if (other.start <= span.start + kSameTime && other.end >= span.end - kSameTime) return true;
        }
        return false;
    }

private:
    std::optional<Content> content_(const std::string& path) {
        auto it = contents_.find(path);
        if (it == contents_.end()) it = contents_.emplace(path, ContentOf(path)).first;
        return it->second;
    }
    const Span& span_(const std::string& path) {
        auto it = spans_.find(path);
        if (it == spans_.end()) it = spans_.emplace(path, SpanOf(path)).first;
        return it->second;
    }
    std::vector<std::string> files_;
    std::multimap<std::string, std::string> byName_;
    std::map<std::string, std::optional<Content>> contents_;
    std::map<std::string, Span> spans_;
};

bool IsTransactionFile(const std::string& name) {
    for (const char* file : {KelVorakSealingSession::kSealingTransactionFileName,
                             KelVorakSealingSession::kUnsealingTransactionFileName})
        if (name == file || name.rfind(std::string(file) + ".bad-", 0) == 0) return true;
    return false;
}

// Whether the tree holds what the sealed file at path holds.
bool SealedFileBacked(const std::string& path, Tree* tree) {
    const auto content = ContentOf(path);
    if (!content) return false;
    // Moved into place already.
    if (tree->holds(plat::path::FileName(path), *content)) return true;
    bool ok = false;
    KelVorakEncryptedMediaFile header(path, &ok);
    if (!ok) return false;
    // Its plain file, whole, or the recording it was cut from.
    const Content plain{header.originalLengthIs(), header.originalHashIs()};
    if (tree->holds(header.originalFileNameIs(), plain)) return true;
    const bool audio = !EndsWith(path, ".sealedVideo");
    Span span;
    span.known = true;
    span.start = header.startTimeIs();
    span.end = header.endTimeIs();
    if (audio)
        KelVorakMp3CompressedAudioFile::parseFileName(header.originalFileNameIs(), nullptr, nullptr, nullptr,
                                                      &span.folder, &span.channel);
    const std::string extension = plat::path::Extension(header.originalFileNameIs());
    return !extension.empty() && tree->covered(extension, span, header.originalFolderIs());
}

// Whether the tree holds what the plain piece at path holds.
bool PlainFileBacked(const std::string& path, Tree* tree) {
    const auto content = ContentOf(path);
    if (!content) return false;
    // A restored file carries its place's name after its number.
    std::string name = plat::path::FileName(path);
    constexpr std::string_view kRestored = "Restored";
    size_t digits = kRestored.size();
    if (name.rfind(kRestored, 0) == 0) {
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        if (digits > kRestored.size() && digits + 1 < name.size() && name[digits] == '-') name = name.substr(digits + 1);
    }
    if (tree->holds(name, *content) || tree->sealedRestoring(name, *content)) return true;
    Span span = SpanOf(path);
    if (!EndsWith(path, ".hxv"))
        KelVorakMp3CompressedAudioFile::parseFileName(name, nullptr, nullptr, nullptr, &span.folder, &span.channel);
    return tree->covered(plat::path::Extension(path), span, "");
}

}  // namespace

std::vector<std::string> KelVorakSealingSession::onlyCopiesInWorkingDirectory(const std::string& recordingsPath) {
    const std::string work = plat::path::Join(recordingsPath, kWorkingDirectoryName);
    std::vector<std::string> files, onlyCopies;
    // A link under the name leads to what is not ours; a file holds nothing.
    if (!workingDirectoryNotAFolder(recordingsPath).empty()) return onlyCopies;
    RegularFilesBelow(work, [](const std::string&) { return true; }, &files);
    if (files.empty()) return onlyCopies;
    Tree tree(recordingsPath);
    for (const std::string& path : files) {
        const std::string name = plat::path::FileName(path);
        // Temporaries of an unfinished write, the transaction files: no
        // recording's only copy.
        if (name[0] == '.' || IsTransactionFile(name)) continue;
        bool backed = true;
        if (IsSealedName(name)) {
            backed = SealedFileBacked(path, &tree);
        } else if (IsPlainName(name)) {
            backed = PlainFileBacked(path, &tree);
        }
        if (!backed) onlyCopies.push_back(path);
    }
    return onlyCopies;
}
