// Fuzz target: the sealing and unsealing transaction files as recovery
// reads them from a session's working directory (every input is tried as
// both). The seeds name their folders "@ROOT@"; the
// target puts its own folder there, so the paths they hold lie where the
// reader's checks expect them. A file that reads is written again by the
// writer and must read back to the same lists. Nothing is performed.
#include <cstdint>
#include <string>

#include "platform/fs/fs.h"
#include "sealing/KelVorakSealingSession.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

std::string WithRoot(std::string text, const std::string& root) {
    for (size_t at = 0; (at = text.find("@ROOT@", at)) != std::string::npos; at += root.size())
        text.replace(at, 6, root);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string root = fuzz::PrivateFolder();
    const std::string working = root + "/session/Recordings/" + KelVorakSealingSession::kWorkingDirectoryName;
    fuzz::Check(plat::fs::CreateDirectories(working) && plat::fs::CreateDirectories(root + "/archive"),
                "making the session's folders");
    const std::string path = working + "/" + KelVorakSealingSession::kSealingTransactionFileName;
    const std::string text = WithRoot(std::string(reinterpret_cast<const char*>(data), size), root);
    fuzz::Check(plat::fs::ReplaceFileAtomically(path, text), "writing the transaction file");

    SealingTransaction lists;
    std::string reason;
    if (KelVorakSealingSession::readEncryptionCompleteFile(path, &lists, &reason)) {
        std::string written;
        fuzz::Check(KelVorakSealingSession::createEncryptionCompleteFile(working, lists, &written),
                    "a transaction that was read cannot be written");
        SealingTransaction again;
        fuzz::Check(KelVorakSealingSession::readEncryptionCompleteFile(written, &again, &reason),
                    "a written transaction does not read back");
        fuzz::Check(again == lists, "a written transaction reads back other lists");
    } else {
        fuzz::Check(!reason.empty(), "a refused transaction file without a reason");
    }

    const std::string unsealingPath = working + "/" + KelVorakSealingSession::kUnsealingTransactionFileName;
    fuzz::Check(plat::fs::ReplaceFileAtomically(unsealingPath, text), "writing the unsealing transaction file");
    UnsealingTransaction unsealing;
    reason.clear();
    if (KelVorakSealingSession::readDecryptionCompleteFile(unsealingPath, &unsealing, &reason)) {
        std::string written;
        fuzz::Check(KelVorakSealingSession::createDecryptionCompleteFile(working, unsealing, &written),
                    "an unsealing transaction that was read cannot be written");
        UnsealingTransaction again;
        fuzz::Check(KelVorakSealingSession::readDecryptionCompleteFile(written, &again, &reason),
                    "a written unsealing transaction does not read back");
        fuzz::Check(again == unsealing, "a written unsealing transaction reads back other lists");
    } else {
        fuzz::Check(!reason.empty(), "a refused unsealing transaction file without a reason");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
