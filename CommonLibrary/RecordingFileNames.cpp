/*
 * Turns the "~"-separated names of media files and the folders around them into fields, and builds
 * such names and folders from fields. ReadMediaFileName is the tolerant reader that takes what is
 * there; ReadChannelFileName first checks the strict form and then hands the same name to it, so
 * both give the same values. The path readers cut a path into parts and count them from the end,
 * because the depth of the root varies. No state is shared. The readers that fill a struct work on
 * a local copy and move it out on success, while ParseRecordingFilePath writes its outputs as it
 * goes.
 */
#include "CommonLibrary/RecordingFileNames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

namespace {

// A half-open range [start, end) of offsets into the text that was split; it holds no characters,
// so it means something only together with that text.
struct Part {
    size_t start;
    size_t end;
};

// The parts of text between separators: adjacent separators give an empty
// part, a separator at the end gives no trailing empty part.
template <typename IsSeparator>
std::vector<Part> SplitParts(std::string_view text, IsSeparator isSeparator) {
    std::vector<Part> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isSeparator(text[i])) {
            parts.push_back({start, i});
            start = i + 1;
        }
    }
    // "/a//b/" gives "", "a", "", "b": the leading and the doubled separator each give an empty
    // part, the last one none.
    if (start < text.size()) parts.push_back({start, text.size()});
    return parts;
}

// "a~~b" gives three fields with an empty one in the middle, "a~" only one; a caller that must
// notice a trailing "~" has to count the tildes itself.
std::vector<std::string> NameFields(std::string_view base) {
    std::vector<std::string> fields;
    for (const Part& p : SplitParts(base, [](char c) { return c == '~'; }))
        fields.emplace_back(base.substr(p.start, p.end - p.start));
    return fields;
}

bool AllDigits(std::string_view text) {
    // An empty text is no number, so callers need no separate test for a missing field.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool AllHexDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // any other character counts as 0, as the stored names were read
}

// The parts of a recording path that both readers share.
struct RecordingPathParts {
    std::string fileName;
    std::string dayFolder;
    std::string indexFolder;
    std::string recordingsName;
    std::string rootFolder;
};

// Counts from the end: "/data/Recordings/000/20240105/x.mp3" gives the root "/data/" and the name
// "Recordings". At least 5 parts are needed, so "Recordings/000/20240105/x.mp3" is refused, while
// a leading "/" counts as an empty first part. A separator at the end goes unnoticed.
bool SplitRecordingPath(std::string_view path, RecordingPathParts* out) {
    const std::vector<Part> parts = SplitParts(path, plat::path::IsSeparator);
    if (parts.size() < 5) return false;
    const auto text = [&](const Part& p) { return std::string(path.substr(p.start, p.end - p.start)); };
    const size_t n = parts.size();
    out->fileName = text(parts[n - 1]);
    out->dayFolder = text(parts[n - 2]);
    out->indexFolder = text(parts[n - 3]);
    out->recordingsName = text(parts[n - 4]);
    out->rootFolder = std::string(path.substr(0, parts[n - 4].start));
    return true;
}

// Reads the first 8 characters and ignores what follows them. There is no calendar check:
// "20241399" gives month 13 and day 99. The outputs stay as they were when false.
bool ReadDay(std::string_view dayFolder, int* year, int* month, int* day) {
    if (dayFolder.size() < 8 || !AllDigits(dayFolder.substr(0, 8))) return false;
    *year = plat::Atoi(dayFolder.substr(0, 4));
    *month = plat::Atoi(dayFolder.substr(4, 2));
    *day = plat::Atoi(dayFolder.substr(6, 2));
    return true;
}

}  // namespace

bool ReadMediaFileName(const std::string& fileName, MediaFileNameFields* out) {
    const std::string name = plat::path::FileName(fileName);
    // The last dot ends the base, so a prefix may hold dots itself: "a.b~5f.mp3" has the prefix
    // "a.b".
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::vector<std::string> fields = NameFields(base);
    // No fields means an empty base: an empty name, or one such as ".mp3".
    if (fields.empty()) return false;
    if (fields.size() > 1 && fields[1].size() > 8) return false;  // does not fit 32 bits

    // Filled locally, so that fields the name lacks keep the struct's defaults and not values left
    // in *out by an earlier call.
    MediaFileNameFields read;
    read.fieldCount = static_cast<int>(fields.size());
    read.extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    read.prefix = fields[0];
    if (fields.size() > 1) {
        uint32_t seconds = 0;
        // Base 16, digit by digit: "1f4" runs through 1 and 31 to 500. The limit of 8 digits above
        // keeps this from overflowing.
        for (char c : fields[1]) seconds = seconds * 16 + static_cast<uint32_t>(HexDigitValue(c));
        read.startTime = static_cast<double>(seconds);
    }
    if (fields.size() > 2) read.utcOffset = plat::Atoi(fields[2]);
    if (fields.size() > 3) read.folderIndex = plat::Atoi(fields[3]);
    if (fields.size() > 4) {
        read.streamCode = plat::Atoi(fields[4]);  // "102_3" reads 102
        const size_t underscore = fields[4].find('_');
        if (underscore != std::string::npos) read.segment = plat::Atoi(fields[4].substr(underscore + 1));
    }
    if (fields.size() > 5) read.milliseconds = plat::Atoi(fields[5]);
    // The field is a plain number without padding: "5" is 5 ms, not 500. 500 seconds with "250"
    // give 500.25.
    if (read.milliseconds > 0) read.startTime += read.milliseconds / 1000.0;
    *out = std::move(read);
    return true;
}

bool ParseMediaFileName(std::string fileName, std::string& extension, std::string& prefix,
                        int& folderIndex, int& streamCode, int& utcOffset, double& startTime,
                        bool& hasMilliseconds) {
    MediaFileNameFields read;
    if (!ReadMediaFileName(fileName, &read)) return false;
    extension = read.extension;
    prefix = read.prefix;
    // The number of fields decides, not the value: "a~5f" leaves the caller's utcOffset alone,
    // "a~5f~0" sets it to 0.
    if (read.fieldCount > 1) startTime = read.startTime;
    if (read.fieldCount > 2) utcOffset = read.utcOffset;
    if (read.fieldCount > 3) folderIndex = read.folderIndex;
    if (read.fieldCount > 4) streamCode = read.streamCode;
    // A milliseconds field of "0" gives false, just as a missing one does;
    // MediaFileNameFields::HasMillisecondsField tells the two apart.
    hasMilliseconds = read.milliseconds > 0;
    return true;
}

bool ReadChannelFileName(const std::string& fileName, MediaFileNameFields* out) {
    const std::string name = plat::path::FileName(fileName);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return false;
    const std::string_view base = std::string_view(name).substr(0, dot);
    // Every "~" separates two fields, so no field may be empty (the reader
    // above drops an empty last one).
    const std::vector<std::string> fields = NameFields(base);
    // "a~5f~1~0~102~" has 5 tildes but yields 5 fields, since the empty last one is dropped; the
    // count then differs and the name is refused.
    const size_t tildes = static_cast<size_t>(std::count(base.begin(), base.end(), '~'));
    if (fields.size() != tildes + 1 || fields.size() < 5 || fields.size() > 6) return false;
    // Nine digits are at most 999999999, which fits an int, so the conversion in ReadMediaFileName
    // cannot overflow.
    const auto digits = [](std::string_view text, size_t most) { return text.size() <= most && AllDigits(text); };
    if (fields[0].empty() || fields[1].size() > 8 || !AllHexDigits(fields[1])) return false;
    if (!digits(fields[2], 9) || !digits(fields[3], 9)) return false;
    const std::string_view code = fields[4];
    const size_t underscore = code.find('_');
    // With an underscore both sides need 1 to 9 digits: "102_3" passes, "102_" and "102_3_4" do
    // not.
    if (underscore == std::string_view::npos ? !digits(code, 9)
                                             : !digits(code.substr(0, underscore), 9) ||
                                                   !digits(code.substr(underscore + 1), 9))
        return false;
    if (fields.size() == 6 && !digits(fields[5], 3)) return false;
    // The first use of out comes after every check of the form, which keeps it untouched for a
    // refused name.
    return ReadMediaFileName(name, out);
}

bool ReadChannelFilePath(const std::string& path, ChannelFilePath* out) {
    // SplitParts drops an empty last part, so without this test "000/20240105/x/" would be read as
    // if x were the file.
    if (path.empty() || plat::path::IsSeparator(path.back())) return false;
    const std::vector<Part> parts = SplitParts(path, plat::path::IsSeparator);
    // Three parts are enough: "000/20240105/name" has an empty root.
    if (parts.size() < 3) return false;
    const size_t n = parts.size();
    const auto text = [&](const Part& p) { return path.substr(p.start, p.end - p.start); };
    ChannelFilePath read;
    read.fileName = text(parts[n - 1]);
    read.dayFolder = text(parts[n - 2]);
    read.channelFolder = text(parts[n - 3]);
    read.root = path.substr(0, parts[n - 3].start);
    if (read.dayFolder.size() != 8 || !AllDigits(read.dayFolder)) return false;
    if (read.channelFolder.size() < 3 || !AllDigits(read.channelFolder)) return false;
    if (!ReadChannelFileName(read.fileName, &read.name)) return false;
    *out = std::move(read);
    return true;
}

// Each check comes before the first output is written, so a refused path leaves all outputs as
// they were. Only the form of the name up to its first "~" matters here; the fields behind it are
// not read.
bool ParseRecordingFileName(std::string path, std::string& fileName, int& year, int& month, int& day,
                            std::string& prefix, int& folderIndex, std::string& recordingsFolder,
                            std::string& rootFolder) {
    RecordingPathParts parts;
    if (!SplitRecordingPath(path, &parts)) return false;
    if (parts.fileName.empty() || parts.recordingsName.empty()) return false;
    const size_t tilde = parts.fileName.find('~');
    if (tilde == std::string::npos || tilde == 0) return false;
    // The length is tested here because ReadDay alone would also take a longer folder name that
    // begins with 8 digits.
    if (parts.dayFolder.size() != 8 || !AllDigits(parts.indexFolder)) return false;
    int y = 0, m = 0, d = 0;
    // The year is held to its range, but month and day are passed on as read; a caller that needs
    // a real date must check them.
    if (!ReadDay(parts.dayFolder, &y, &m, &d) || y < 1 || y > 2999) return false;

    fileName = parts.fileName;
    prefix = parts.fileName.substr(0, tilde);
    year = y;
    month = m;
    day = d;
    folderIndex = plat::Atoi(parts.indexFolder);
    rootFolder = parts.rootFolder;
    recordingsFolder = parts.rootFolder + parts.recordingsName;
    return true;
}

// Writes the folder outputs before the file name is read, so a false result from the name leaves
// them changed; only a path of too few parts leaves everything alone.
bool ParseRecordingFilePath(std::string path, std::string& rootFolder, std::string& fileName,
                            std::string& extension, int& year, int& month, int& day,
                            std::string& prefix, int& folderIndex, std::string& recordingsFolder,
                            int& streamCode, int& utcOffset, double& startTime,
                            bool& hasMilliseconds) {
    RecordingPathParts parts;
    if (!SplitRecordingPath(path, &parts)) return false;
    fileName = parts.fileName;
    // The result is dropped on purpose of the contract: an unreadable day folder does not fail the
    // path.
    ReadDay(parts.dayFolder, &year, &month, &day);
    // Must come before ParseMediaFileName, which overwrites it when the name holds a fourth field;
    // a shorter name keeps the folder's index.
    folderIndex = plat::Atoi(parts.indexFolder);
    rootFolder = parts.rootFolder;
    recordingsFolder = parts.rootFolder + parts.recordingsName;
    return ParseMediaFileName(parts.fileName, extension, prefix, folderIndex, streamCode, utcOffset,
                              startTime, hasMilliseconds);
}

// Prefix "a", 500 seconds and 250000 microseconds, offset -5, index 0, code 102, segment 3 and
// "mp3" give "a~1f4~5~0~102_3~250.mp3". The sign of the offset is lost, so reading the name back
// gives 5.
std::string BuildMediaFileName(std::string prefix, double startTime, int utcOffset, int folderIndex,
                               int streamCode, int segment, std::string extension,
                               bool withMilliseconds) {
    int64_t seconds = 0;
    uint32_t micros = 0;
    WallClockTime::SplitSeconds(startTime, &seconds, &micros);
    std::string name = prefix;
    // The 32-bit value prints as at most 8 hexadecimal digits, the most that the readers accept.
    name += plat::Format("~%x~%d~%d", static_cast<uint32_t>(seconds), utcOffset < 0 ? -utcOffset : utcOffset,
                         folderIndex);
    name += segment >= 1 ? plat::Format("~%d_%d", streamCode, segment) : plat::Format("~%d", streamCode);
    // The division drops the rest: 250999 microseconds are written as 250. A whole second still
    // writes "~0".
    if (withMilliseconds) name += plat::Format("~%u", micros / 1000);
    name += ".";
    name += extension;
    return name;
}

std::string BuildChannelDayFolder(std::string root, int year, int month, int day, int folderIndex) {
    // An empty root gets no separator, which would turn the relative folder into an absolute one.
    if (!root.empty() && !plat::path::IsSeparator(root.back())) root += plat::path::kSeparator;
    // "/rec" with index 7 and 5 January 2024 gives "/rec/007/20240105"; three digits are a
    // minimum, so index 1000 is written in full.
    return root + plat::Format("%.3d/%.4d%.2d%.2d", folderIndex, year, month, day);
}

namespace {

// UTC midnight at the start of the date; NAN for a date that is none.
double DayStartUtc(int year, int month, int day) {
    // The day is held to 31 for every month; timegm carries an excess over, so 30 February 2024
    // becomes 1 March.
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31) return NAN;
    std::tm date{};
    // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, whatever
    // the local time zone is.
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return static_cast<double>(timegm(&date));
}

}  // namespace

bool TimeFitsDayFolder(double epochSeconds, int year, int month, int day) {
    const double dayStart = DayStartUtc(year, month, day);
    // Comparisons with NAN are false, so without this line a date that is none would refuse every
    // time.
    if (std::isnan(dayStart)) return true;
    // The start belongs to the window, the end does not: for 5 January it runs from 4 January
    // 00:00 to just before 7 January 00:00 UTC.
    return epochSeconds >= dayStart - kDayFolderSeconds && epochSeconds < dayStart + 2.0 * kDayFolderSeconds;
}

bool ReadDayFolderName(const std::string& name, int* year, int* month, int* day) {
    // Eight plain digits also guarantee that std::stoi below neither throws nor overflows.
    if (name.size() != 8 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int y = std::stoi(name.substr(0, 4)), m = std::stoi(name.substr(4, 2)), d = std::stoi(name.substr(6, 2));
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays. February has 29 days in the table; the next
    // line takes the 29th away outside leap years (2000 keeps it, 1900 does not).
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    if (m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return false;
    *year = y;
    *month = m;
    *day = d;
    return true;
}

bool ReadChannelFolderName(const std::string& name, int* channel) {
    // At most five digits keep std::stoi in range; "007" gives channel 7.
    if (name.size() < 3 || name.size() > 5 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *channel = std::stoi(name);
    return true;
}
