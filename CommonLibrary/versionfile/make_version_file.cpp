// Writes the installation's version file: make_version_file <path> <version>.
// The build runs it after linking each program that reads its version.
#include <cstdio>
#include <string>

#include "CommonLibrary/CipherSettings.h"
#include "CommonLibrary/FileAndFolderHelper.h"

int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: make_version_file <path> <version>\n");
        return 2;
    }
    if (!CFileAndFolderHelper::WriteVersionToFile(argv[1], argv[2], kDefaultVersionPassString)) {
        std::fprintf(stderr, "make_version_file: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
