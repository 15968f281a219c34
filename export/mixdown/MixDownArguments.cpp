/*
 * Turns the command line into a checked set of mix-down arguments, testing the folders, then the
 * location name, then the date, and stopping at the first failure with a message for the user.
 */
#include "export/mixdown/MixDownArguments.h"

#include "CommonLibrary/SafeNames.h"
#include "platform/fs/path.h"

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table unchecked. February 1900 gives 28, February 2000
// gives 29.
int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool MixDownArguments::Parse(int argc, const char* const* argv, MixDownArguments* out, std::string* message) {
    if (argc < 5) {
        *message = "Error!  Expected four arguments: root folder, location name, date (YYYYMMDD), output folder.";
        return false;
    }
    // Filled locally so that *out stays untouched when a check fails.
    MixDownArguments a;
    a.rootFolder = argv[1];
    a.locationName = argv[2];
    a.dateText = argv[3];
    a.outputFolder = argv[4];
    if (a.rootFolder.empty() || a.outputFolder.empty()) {
        *message = "Error!  The root folder and the output folder must not be empty.";
        return false;
    }
    std::string reason;
    if (!IsSafeNameComponent(a.locationName, &reason)) {
        *message = "Error!  The location name \"" + a.locationName + "\" cannot be used in a file name: " + reason;
        return false;
    }
    // Exactly eight digits keep std::stoi from throwing below and from accepting a sign or a
    // space.
    bool digits = a.dateText.size() == 8;
    for (char c : a.dateText) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        a.year = std::stoi(a.dateText.substr(0, 4));
        a.month = std::stoi(a.dateText.substr(4, 2));
        a.day = std::stoi(a.dateText.substr(6, 2));
    }
    // The order matters: the month's range is tested before DaysInMonth uses it. 20230229 fails
    // here, as 29 > 28.
    if (!digits || a.year < 1970 || a.month < 1 || a.month > 12 || a.day < 1 || a.day > DaysInMonth(a.year, a.month)) {
        *message = "Error!  The date \"" + a.dateText + "\" is not a date of the form YYYYMMDD.";
        return false;
    }
    *out = a;
    return true;
}

std::string MixDownArguments::RecordingsPath() const { return plat::path::Join(rootFolder, "Recordings"); }
