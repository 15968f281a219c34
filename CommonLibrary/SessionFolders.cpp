/*
 * Lists folders and reads channels, sessions and XML databases off the file names found there.
 * Channel files pass through a chain: ListFindRecords filters by text, FindLocationFiles by the
 * name's first field, FindChannelDayFiles picks the channel's day folder, and
 * FindChannelDayFilesByExtension tests the exact extension. CountSessionChannels and its two
 * wrappers stand on that last one. The listing functions append to the caller's vector without
 * clearing it, so a reused vector keeps its old entries.
 */
#include "CommonLibrary/SessionFolders.h"

#include <algorithm>

#include "CommonLibrary/FolderWalk.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/TextHelpers.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    // Tested first, since the subtraction below would wrap around for a suffix longer than the
    // text.
    if (suffix.size() > text.size()) return false;
    std::string tail = text.substr(text.size() - suffix.size());
    std::string lowerSuffix = suffix;
    return ToLowerCase(tail) == ToLowerCase(lowerSuffix);
}

bool ContainsIgnoringCase(std::string text, std::string part) {
    return ToLowerCase(text).find(ToLowerCase(part)) != std::string::npos;
}

// The file name up to its first "~"; nothing when it has none.
bool NameBeforeFirstTilde(const std::string& fileName, std::string* out) {
    // "a~20240105.xml" gives "a". A name that begins with "~" gives an empty text and still true.
    const size_t tilde = fileName.find('~');
    if (tilde == std::string::npos) return false;
    *out = fileName.substr(0, tilde);
    return true;
}

}  // namespace

std::string FindRecord::FullPath() const { return plat::path::Join(folder, name); }

bool CreateFolderTree(std::string folder) {
    if (folder.empty()) return false;
    return plat::fs::CreateDirectories(folder);
}

// Makes the folder that a file is about to be written to; the file itself is not touched.
bool EnsureFolderForFile(std::string filePath) {
    std::string folder;
    std::string fileName;
    SplitPathAtLastSeparator(filePath, folder, fileName);
    if (folder.empty()) return true;  // the current folder
    return CreateFolderTree(folder);
}

// The folder keeps its separator: "/a/b.xml" gives "/a/" and "b.xml", so folder + fileName is the
// path again. The path is taken by value, so a caller may pass the same string as one of the
// outputs.
void SplitPathAtLastSeparator(std::string path, std::string& folder, std::string& fileName) {
    const size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) {
        folder.clear();
        fileName = path;
        return;
    }
    folder = path.substr(0, at + 1);
    fileName = path.substr(at + 1);
}

// Goes one level deep and appends full paths. False means an empty or unlistable folder; a folder
// without subfolders gives true.
bool EnumerateSubfolders(std::vector<std::string>& out, std::string folder) {
    std::vector<plat::fs::DirEntry> entries;
    if (folder.empty() || !plat::fs::ListDirectory(folder, &entries)) return false;
    for (const plat::fs::DirEntry& e : entries) {
        if (e.isDirectory) out.push_back(plat::path::Join(folder, e.name));
    }
    return true;
}

bool FindFilesByExtension(std::vector<std::string>& out, std::string folder, bool recurse,
                          std::string extension, std::string nameText) {
    // The dot is part of the suffix, so "mp3" does not match a name ending in "xmp3".
    const std::string suffix = "." + extension;
    return WalkFolderFiles(folder, recurse, [&](const std::string& at, const plat::fs::DirEntry& e) {
        // Names under 4 characters are passed over even when no filter is given.
        if (e.name.size() < 4) return;
        if (!extension.empty() && !EndsWithIgnoringCase(e.name, suffix)) return;
        // Found anywhere in the name and case-sensitive, unlike the extension.
        if (!nameText.empty() && e.name.find(nameText) == std::string::npos) return;
        out.push_back(plat::path::Join(at, e.name));
    });
}

bool ListFindRecords(std::vector<FindRecord>& out, std::string folder, bool recurse,
                     std::string typeText, std::string exclusion, FolderWalkReport* report) {
    return WalkFolderFiles(
        folder, recurse,
        [&](const std::string& at, const plat::fs::DirEntry& e) {
            if (e.name.size() < 5) return;
            // typeText may stand anywhere in the name: "mp3" also lets "a~5f.mp3.tmp" through. A
            // caller that needs the extension itself must test it afterwards.
            if (!typeText.empty() && !ContainsIgnoringCase(e.name, typeText)) return;
            if (!exclusion.empty() && ContainsIgnoringCase(e.name, exclusion)) return;
            out.push_back(FindRecord{at, e.name, e.size, e.mtimeNs});
        },
        report);
}

// The result says whether a file was appended, not whether the walk succeeded; what the walk met
// on its way is in *report.
bool FindLocationFiles(std::vector<std::string>& out, std::string folder, bool recursive,
                       std::string extension, std::string location, FolderWalkReport* report) {
    if (folder.empty()) return false;
    std::vector<FindRecord> records;
    // The extension goes in as typeText, so it is matched as a text within the name, ignoring
    // case.
    ListFindRecords(records, folder, recursive, extension, std::string(), report);
    bool appended = false;
    for (const FindRecord& r : records) {
        if (!location.empty()) {
            // The location is a channel file name's first field.
            MediaFileNameFields name;
            // At least two fields are required, so a plain "a.mp3" does not count as a file of
            // location "a". The comparison is exact, case included.
            if (!ReadMediaFileName(r.name, &name) || name.fieldCount < 2 || name.prefix != location) continue;
        }
        out.push_back(r.FullPath());
        appended = true;
    }
    return appended;
}

bool FindChannelDayFiles(std::vector<std::string>& out, std::string root, std::string nameText,
                         int year, int month, int day, std::string typeText, int folderIndex,
                         FolderWalkReport* report) {
    if (root.empty()) return false;
    // A channel folder that is not there is the normal end of a count, probed
    // by every refresh of an open session: no error to report.
    const std::string folder = BuildChannelDayFolder(root, year, month, day, folderIndex);
    if (!plat::fs::IsDirectory(folder)) return false;
    // nameText becomes the location here: it must equal the name's first field, and an empty one
    // accepts every file.
    return FindLocationFiles(out, folder, true, typeText, nameText, report);
}

// Splits what FindChannelDayFiles finds into files with exactly this extension, appended to out,
// and the rest, which goes to *leftOut with a reason. The result speaks for out alone: it is false
// when everything found was left out.
bool FindChannelDayFilesByExtension(std::vector<std::string>& out, std::string root, std::string nameText,
                                    int year, int month, int day, std::string extension, int folderIndex,
                                    std::vector<LeftOutEntry>* leftOut) {
    std::vector<std::string> files;
    FolderWalkReport report;
    FindChannelDayFiles(files, root, nameText, year, month, day, extension, folderIndex, &report);
    const auto hasExtension = [&extension](const std::string& name) {
        const size_t dot = name.rfind('.');
        // Case-sensitive, where the walk ignored case: "a~5f.MP3" is found for "mp3" and then left
        // out.
        return dot != std::string::npos && name.compare(dot + 1, std::string::npos, extension) == 0;
    };
    bool appended = false;
    for (std::string& path : files) {
        if (!hasExtension(plat::path::FileName(path))) {
            if (leftOut) leftOut->push_back({std::move(path), "not a media file of the session (extension)"});
            continue;
        }
        out.push_back(std::move(path));
        appended = true;
    }
    // The walk's own findings serve only this list, so a caller without one is done here.
    if (!leftOut) return appended;
    for (const auto& [path, why] : report.notEntered) leftOut->push_back({path, why + std::string(", not entered")});
    for (const auto& [path, why] : report.unreadable)
        leftOut->push_back({path, "the folder cannot be read (" + why + ")"});
    for (const std::string& path : report.folders) {
        const std::string name = plat::path::FileName(path);
        std::string location;
        // Of the folders met, only those named like a media file of this session are reported;
        // ordinary subfolders are not worth an entry.
        if (hasExtension(name) && NameBeforeFirstTilde(name, &location) && (nameText.empty() || location == nameText))
            leftOut->push_back({path, "a folder, not a file"});
    }
    if (report.cut)
        leftOut->push_back({BuildChannelDayFolder(root, year, month, day, folderIndex),
                            plat::Format("the folder holds more than %zu entries; the rest are not read",
                                         kMaxFolderWalkEntries)});
    return appended;
}

// "/data/Recordings/" gives "/data/asr". The trailing separators go first, so that the parent is
// taken of the folder's name and not of an empty last part.
std::string SpeechCopyTreeOf(const std::string& recordingsFolder) {
    std::string folder = recordingsFolder;
    while (folder.size() > 1 && plat::path::IsSeparator(folder.back())) folder.pop_back();
    return plat::path::Join(plat::path::Parent(folder), "asr");
}

// Probes the channel folders from 0 up and stops at the first that holds neither kind of audio. A
// gap therefore ends the count: with 0, 1 and 3 present the result is 2. Sealed files are looked
// for only when there is no mp3.
int CountSessionChannels(std::string root, int year, int month, int day, std::string nameText, int maxChannels) {
    for (int index = 0; index < maxChannels; ++index) {
        std::vector<std::string> files;
        if (!FindChannelDayFilesByExtension(files, root, nameText, year, month, day, "mp3", index) &&
            !FindChannelDayFilesByExtension(files, root, nameText, year, month, day, "sealedAudio", index))
            return index;
    }
    return maxChannels;
}

unsigned CountChannelFolders(std::string root, int year, int month, int day, std::string location) {
    return static_cast<unsigned>(CountSessionChannels(std::move(root), year, month, day, std::move(location)));
}

int FindSessionAudioFiles(std::string root, int year, int month, int day) {
    // The empty name sets no condition on the prefix, so files of any session count. The result is
    // a number of channels, not of files.
    return CountSessionChannels(std::move(root), year, month, day, std::string());
}

// Sessions are read off the mp3 files in the day folders of channel folder 000. Folders that are
// not named as a day drop out when ParseRecordingFileName refuses their files.
void FindRecordedSessionName(std::vector<RecordedSessionInfo>& sessions, std::string root) {
    std::vector<std::string> dayFolders;
    EnumerateSubfolders(dayFolders, plat::path::Join(root, "000"));
    std::vector<std::string> files;
    for (const std::string& dayFolder : dayFolders) FindFilesByExtension(files, dayFolder, false, "mp3", "");
    for (const std::string& path : files) {
        std::string fileName, prefix, recordingsFolder, rootFolder;
        int year = 0, month = 0, day = 0, folderIndex = 0;
        if (!ParseRecordingFileName(path, fileName, year, month, day, prefix, folderIndex,
                                    recordingsFolder, rootFolder))
            continue;
        // A session is its prefix and its day, so several files of one day give one entry. Entries
        // the caller passed in are compared too.
        const bool known = std::any_of(sessions.begin(), sessions.end(), [&](const RecordedSessionInfo& s) {
            return s.name == prefix && s.year == year && s.month == month && s.day == day;
        });
        if (!known) sessions.push_back(RecordedSessionInfo{prefix, year, month, day});
    }
}

// Groups the sessions by name: "a" recorded on two days becomes one entry with two dates. An entry
// that already exists keeps the folder it came with.
void CollectSessionLabels(std::vector<SessionLabelEntry>& entries, std::string recordingsFolder) {
    std::vector<RecordedSessionInfo> sessions;
    FindRecordedSessionName(sessions, recordingsFolder);
    for (const RecordedSessionInfo& session : sessions) {
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const SessionLabelEntry& e) { return e.label == session.name; });
        if (entry == entries.end()) {
            entries.push_back(SessionLabelEntry{session.name, recordingsFolder, {}});
            // push_back may move the elements, so the iterator is taken anew and points at the
            // entry just added.
            entry = entries.end() - 1;
        }
        const SessionLabelEntry::Date date{session.year, session.month, session.day};
        // Keeps each date once, also when the same folder is collected again into the same
        // entries.
        if (std::find(entry->dates.begin(), entry->dates.end(), date) == entry->dates.end())
            entry->dates.push_back(date);
    }
}

void EnumerateXmlFiles(std::vector<std::string>& out, std::string folder, std::string location) {
    std::vector<std::string> files;
    FindFilesByExtension(files, folder, false, "xml", "");
    for (const std::string& path : files) {
        const std::string fileName = plat::path::FileName(path);
        std::string name;
        if (!NameBeforeFirstTilde(fileName, &name) || name != location) continue;
        // The skipped character is the "~" that NameBeforeFirstTilde found, so the offset lies
        // within the name.
        const std::string rest = fileName.substr(name.size() + 1);
        // Appends the second field, not the path: "a~20240105~x.xml" gives "20240105". Without a
        // second "~" the whole rest stays, extension included: "20240105.xml".
        out.push_back(rest.substr(0, rest.find('~')));
    }
}

void EnumerateXmlLocationNames(std::vector<std::string>& out, std::string folder) {
    std::vector<std::string> files;
    FindFilesByExtension(files, folder, false, "xml", "");
    for (const std::string& path : files) {
        std::string name;
        if (!NameBeforeFirstTilde(plat::path::FileName(path), &name)) continue;
        // Each name is listed once, in the order first met.
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
}

// Gives one pair per file, the first field and the second as EnumerateXmlFiles cuts it; a location
// with several files appears several times.
void EnumerateXmlDatabases(std::vector<std::pair<std::string, std::string>>& out, std::string folder) {
    std::vector<std::string> files;
    FindFilesByExtension(files, folder, false, "xml", "");
    for (const std::string& path : files) {
        const std::string fileName = plat::path::FileName(path);
        std::string name;
        if (!NameBeforeFirstTilde(fileName, &name)) continue;
        const std::string rest = fileName.substr(name.size() + 1);
        out.emplace_back(name, rest.substr(0, rest.find('~')));
    }
}

bool DeleteStringList(std::vector<std::string>& strings) {
    strings.clear();
    return true;
}

// Appends the paths of the subfolders. The result of the listing is dropped, so an unlistable
// folder looks like an empty one.
void EnumerateFilesInFolder(std::vector<std::string>& out, std::string folder) {
    EnumerateSubfolders(out, std::move(folder));
}

// The same listing with its arguments in the other order.
void EnumerateFilesInFolder(std::string folder, std::vector<std::string>& out) {
    EnumerateSubfolders(out, std::move(folder));
}

// The result is false whatever was found; the names in out are the answer.
bool ListDatabaseLocationNames(std::vector<std::string>& out, std::string folder) {
    EnumerateXmlLocationNames(out, std::move(folder));
    return false;
}

// out receives the second fields of the file names, not paths that could be opened.
void ListLocationDatabaseFiles(std::vector<std::string>& out, std::string folder, std::string location) {
    EnumerateXmlFiles(out, std::move(folder), std::move(location));
}
