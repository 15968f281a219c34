// Fuzz target: the picture archive at the end of the player's own program
// file, opened and read picture by picture as the player's windows do.
#include <cstdint>
#include <string>
#include <vector>

#include "player/kit/KelVorakResource.h"
#include "player/kit/KelVorakResourceArchive.h"
#include "player/kit/KelVorakResourceIndex.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("Pellucan", data, size);
    KelVorakResourceArchive archive;
    if (!archive.open(path)) {
        fuzz::Check(archive.entryCount() == 0, "an archive that did not open has entries");
        return 0;
    }
    // The names the index holds, read by the index reader from the text
    // behind the file's last NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t nul = bytes.rfind('\0');
    KelVorakResourceIndex index;
    if (nul != std::string::npos) index.parse(bytes.c_str() + nul + 1);
    for (size_t i = 0; i < index.size(); ++i) {
        const KelVorakResourceIndex::Entry& entry = index.at(i);
        if (!entry.resource) continue;
        std::vector<uint8_t> picture;
        if (archive.getResource(entry.resource->name(), &picture))
            fuzz::Check(picture.size() <= size, "a picture larger than the file");
    }
    std::vector<uint8_t> none;
    archive.getResource("Graphics\\Missing.png", &none);
    return 0;
}
