// Appends the player's pictures to a linked program as its resource
// archive; run as the last step of the program's target, after linking.
//
//   tamberlo-append-resources <program> <picture folder>
//
// The folder holds the pictures named in artwork::kPlayerPictures; each
// goes in as "Graphics\<name>.png", in that order.
#include <cstdio>
#include <string>
#include <vector>

#include "player/kit/resource_archive_writer.h"
#include "platform/gui/artwork_sizes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program> <picture folder>\n", argv[0]);
        return 2;
    }
    std::vector<ArchivePicture> pictures;
    for (const artwork::PlayerPicture& picture : artwork::kPlayerPictures) {
        const std::string file = std::string(picture.name) + ".png";
        pictures.push_back({"Graphics\\" + file, std::string(argv[2]) + "/" + file});
    }
    std::string error;
    if (!AppendResourceArchive(argv[1], pictures, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
