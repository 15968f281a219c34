// Fuzz target: a user sealing key file as the sealer reads it, and, for a
// file of few iterations, the unwrapping of its master key document with the
// passphrase the seeds use (so the document parser is reached too).
#include <cstdint>
#include <string>

#include "sealing/KelVorakUserSealingKey.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("user.key", data, size);
    KelVorakUserSealingKey key;
    if (key.readFromFile(path)) {
        fuzz::Check(key.iterationCountIs() >= 1 && key.iterationCountIs() <= KelVorakUserSealingKey::kMaxIterations,
                    "a key file read with an iteration count out of bounds");
        // The derivation is as slow as the file asks; few iterations only.
        if (key.iterationCountIs() <= 100 && key.uncoverMasterKey("pass"))
            fuzz::Check(key.masterKeyIs() != nullptr, "an uncovered key without its master key");
    }
    return 0;
}
