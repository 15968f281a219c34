/*
 * Keeps the name of a recorded file in step with the parts it is made of. The parts come from the
 * constructor's arguments or are read out of a full path by MakeFromPath; after that each setter
 * changes its part and calls GenerateName, which rebuilds the name from all of them. The folder is
 * held apart from the name, so callers join the two. GenerateLogicalChannelPath works out where
 * the file belongs under its recordings root.
 */
#include "common/CUniqueFile.h"

#include <cmath>
#include <ctime>

#include "CommonLibrary/RecordingFileNames.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

namespace {

std::string WithSeparator(std::string folder) {
    // An empty folder becomes a lone separator.
    if (folder.empty() || !plat::path::IsSeparator(folder.back())) folder += plat::path::kSeparator;
    return folder;
}

// Broken down as UTC with fixed English names, so neither the host's zone nor its locale matters:
// 0 gives "Thu Jan 01 00:00:00 1970" and a newline. A time that cannot be broken down gives just
// the newline.
std::string TimeText(int64_t seconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (gmtime_r(&t, &parts) == nullptr) return "\n";
    return plat::Format("%s %s %.2d %.2d:%.2d:%.2d %d\n", kDays[parts.tm_wday], kMonths[parts.tm_mon], parts.tm_mday,
                        parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
}

// On failure the outputs keep their values. The callers start them at 0, so GetStringDate would
// then give "00000".
bool LocalDate(int32_t seconds, int* year, int* month, int* day) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return false;
    *year = parts.tm_year + 1900;
    *month = parts.tm_mon + 1;
    *day = parts.tm_mday;
    return true;
}

bool AllDigits(const std::string& text, size_t count) {
    if (text.size() != count) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

CUniqueFile::CUniqueFile(std::string location, std::string path, std::string suffix, int fileType, int channel,
                         long time, unsigned int ms)
    : ms_(ms),
      channel_(channel),
      fileType_(fileType),
      timezone_(-1),
      path_(WithSeparator(std::move(path))),
      suffix_(!suffix.empty() && suffix.front() == '.' ? suffix.substr(1) : std::move(suffix)),
      location_(std::move(location)) {
    // Runs last because it reads all the parts set above.
    GenerateName(time);
}

CUniqueFile::CUniqueFile(const std::string& fullPath) { MakeFromPath(fullPath); }

void CUniqueFile::MakeCopy(CUniqueFile* target) const {
    if (target != nullptr) *target = *this;
}

void CUniqueFile::GenerateName(long time) {
    time_ = time == 0 ? static_cast<int32_t>(GetNowTimeLong()) : static_cast<int32_t>(time);
    // Seconds and milliseconds travel as one number: 1700000000 with 250 ms becomes 1700000000.25.
    const double start = static_cast<double>(time_) + (ms_ != 0 ? ms_ / 1000.0 : 0.0);
    // The zone field of the recording: as read from its name, or, for a name
    // built from parts, the 0 that the recorder writes into every name.
    const int zoneHours = timezone_ == -1 ? 0 : timezone_ / 3600;
    name_ = BuildMediaFileName(location_, start, zoneHours, channel_, fileType_, 0, suffix_,
                               ms_ != 0 || msField_);
}

// Clears every part first, so a name that cannot be read leaves zeros and empty texts beside the
// name and folder, not values of an earlier file.
void CUniqueFile::MakeFromPath(const std::string& fullPath) {
    ms_ = 0;
    channel_ = fileType_ = timezone_ = time_ = 0;
    location_.clear();
    suffix_.clear();
    name_ = plat::path::FileName(fullPath);
    path_ = ParsePath(fullPath);
    msField_ = false;
    MediaFileNameFields fields;
    if (ReadMediaFileName(name_, &fields)) {
        suffix_ = fields.extension;
        location_ = fields.prefix;
        channel_ = fields.folderIndex;
        fileType_ = fields.streamCode;
        const double whole = std::floor(fields.startTime);
        // Goes through the unsigned type because a time past 2147483647 does not fit a signed
        // 32-bit value; 2147483648 wraps to -2147483648.
        time_ = static_cast<int32_t>(static_cast<uint32_t>(whole));
        // Rounded, not cut: 1700000000.123 is held as slightly less, its fraction times 1000 is
        // about 122.9999, and cutting would give 122.
        ms_ = fields.milliseconds > 0 ? static_cast<uint32_t>(std::lround((fields.startTime - whole) * 1000.0)) : 0;
        msField_ = fields.HasMillisecondsField();
        // The name holds hours and the member seconds: 2 becomes 7200, and GenerateName divides it
        // back to 2.
        timezone_ = fields.utcOffset * 3600;
    }
}

void CUniqueFile::SetChannel(int channel) {
    for (const char separator : {'/', '\\'}) {
        // The number is padded to three digits with a separator on both sides, so 7 matches
        // "/007/" but not "/1007/". Going from 7 to 12 turns "/rec/007/20240101/" into
        // "/rec/012/20240101/".
        const std::string from = plat::Format("%c%.3d%c", separator, channel_, separator);
        const std::string to = plat::Format("%c%.3d%c", separator, channel, separator);
        // The search goes on behind the replaced text; starting over would not end when the old
        // and new channel are the same.
        for (size_t at = path_.find(from); at != std::string::npos; at = path_.find(from, at + to.size()))
            path_.replace(at, from.size(), to);
    }
    // Changed only now, because the search above needs the old number.
    channel_ = channel;
    GenerateName(time_);
}

void CUniqueFile::SetPath(std::string folder) {
    path_ = WithSeparator(std::move(folder));
    GenerateName(time_);
}

void CUniqueFile::SetSuffix(std::string suffix) {
    suffix_ = std::move(suffix);
    GenerateName(time_);
}

void CUniqueFile::SetTimestamp(long time) { GenerateName(time); }

std::string CUniqueFile::GetStringDate() const {
    int year = 0, month = 0, day = 0;
    LocalDate(time_, &year, &month, &day);
    return plat::Format("%d%.2d%.2d", year, month, day);
}

std::string CUniqueFile::GetStringTime() const { return TimeText(time_); }

// Widened to 64 bits before the addition, so a time near the 32-bit limit does not overflow.
std::string CUniqueFile::GetUTCStringTime() const { return TimeText(static_cast<int64_t>(time_) + timezone_); }

long CUniqueFile::GetNowTimeLong() {
    // Loads the zone rules for later local dates, since localtime_r need not do so itself.
    tzset();
    return static_cast<long>(static_cast<int32_t>(::time(nullptr)));
}

int CUniqueFile::IntFromHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// "1F" gives 15 * 1 + 1 * 16 = 31, and "FFFFFFFF" gives -1. After eight digits the place value
// wraps to 0, so just the last eight count.
long CUniqueFile::LongFromHex(const std::string& text) {
    uint32_t value = 0, place = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        value += static_cast<uint32_t>(IntFromHex(*it)) * place;
        place *= 16;
    }
    return static_cast<long>(static_cast<int32_t>(value));
}

// Cuts the file name's length off the end: "/rec/007/a.dat" gives "/rec/007/", and a bare file
// name gives an empty folder.
std::string CUniqueFile::ParsePath(const std::string& fullPath) {
    return fullPath.substr(0, fullPath.size() - plat::path::FileName(fullPath).size());
}

bool CUniqueFile::GenerateLogicalChannelPath(const CUniqueFile* file, std::string& out) {
    if (file == nullptr) return false;
    // The root: the folder less a trailing channel folder and day folder.
    std::string root = file->path_;
    while (!root.empty() && plat::path::IsSeparator(root.back())) root.pop_back();
    const std::string day = plat::path::FileName(root);
    // A channel folder is looked for only above a day folder. "/rec/007/20240101/" is cut to
    // "/rec/", while "/rec/007/" stays whole as the root.
    if (AllDigits(day, 8)) {
        root.resize(root.size() - day.size());
        while (!root.empty() && plat::path::IsSeparator(root.back())) root.pop_back();
        const std::string channel = plat::path::FileName(root);
        if (AllDigits(channel, 3)) root.resize(root.size() - channel.size());
    }
    int year = 0, month = 0, day_ = 0;
    // The day folder comes from the file's time, not from the folder just removed, so the two may
    // differ.
    LocalDate(file->time_, &year, &month, &day_);
    out = BuildChannelDayFolder(root, year, month, day_, file->channel_) + plat::path::kSeparator + file->name_;
    return true;
}
