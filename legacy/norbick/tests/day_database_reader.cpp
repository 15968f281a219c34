// Prints the annotation elements of one day file as the recorder's day
// database loads them, one per line:
//   norbick_day_reader <folder> <location> <year> <month> <day>
// Exit 1 when the file does not load.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommonLibrary/KelvorakSessionDatabase.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    KelvorakSessionDatabase db(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::vector<std::string> elements;
    if (!db.GetAnnotationElements(&elements)) {
        std::fprintf(stderr, "%s\n", db.GetLastError().c_str());
        return 1;
    }
    for (const std::string& element : elements) std::printf("%s\n", element.c_str());
    return 0;
}
