#pragma once
#include <string>

// The mix-down program's command line: root folder of the job (the folder
// that holds "Recordings"), location name, date as YYYYMMDD, output folder.
// Arguments after the fourth are ignored. Nothing is cut short.
struct MixDownArguments {
    std::string rootFolder;
    std::string locationName;
    std::string dateText;
    std::string outputFolder;
    int year = 0;
    int month = 0;
    int day = 0;

    // False with *message set when there are fewer than four arguments, the
    // date is not eight digits of a real date, the location is empty or could
    // leave the output folder (a separator, "..", "~"), or a folder is empty.
    static bool Parse(int argc, const char* const* argv, MixDownArguments* out, std::string* message);
    std::string RecordingsPath() const;
};
