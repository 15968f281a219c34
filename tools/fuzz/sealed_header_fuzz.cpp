// Fuzz target: the plain header at the end of a sealed media file, parsed
// from a trailer text and read from a file's last bytes, as the placeholders
// and record sealing read it, and unsealed with a known key.
#include <cmath>
#include <cstdint>
#include <string>

#include "CommonLibrary/audioVideo/SealedMediaHeader.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

void CheckParsed(const SealedMediaHeader& header) {
    fuzz::Check(std::isfinite(header.getStartTime()) && std::isfinite(header.getEndTime()),
                "a parsed header's times are not finite");
    fuzz::Check(SealedMediaHeader::IsSafeFileName(header.getOriginalFileName()),
                "a parsed header names a file that is not a plain name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    SealedMediaHeader fromText;
    if (fromText.parseTrailer(std::string(reinterpret_cast<const char*>(data), size))) CheckParsed(fromText);

    SealedMediaHeader fromFile;
    const std::string path = fuzz::WriteInput("sealed.mp3", data, size);
    if (fromFile.read(path)) CheckParsed(fromFile);

    // Record sealing's view of the same file: its header, then an unsealing
    // with the seeds' key into a folder of its own, which must restore
    // nothing unless every check passed.
    bool ok = false;
    KelVorakEncryptedMediaFile sealed(path, &ok);
    if (ok) {
        const uint8_t key[32] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                                 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                                 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        sealed.decrypt(key, sizeof key, fuzz::PrivateFolder(), "restored.mp3");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
