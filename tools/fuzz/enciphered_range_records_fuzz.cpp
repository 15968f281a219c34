// Fuzz target: a ".dat" file of enciphered-range records as the legacy
// playback manager lists them: a file is taken whole or refused whole, and
// every record it gives writes out to a text that reads back the same.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/EncryptionFile.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20) + 16) return 0;
    const std::string path = fuzz::WriteInput("0_1~Court.dat", data, size);
    std::vector<std::unique_ptr<chxEncryptedFileData>> records;
    const bool read = chxEncryptionFile::ParseEncryptionFile(path, records);
    fuzz::Check(read || records.empty(), "a refused file added records");
    for (const auto& record : records) {
        fuzz::Check(record->IsValid(), "an invalid record was taken");
        const std::string text = record->Serialize();
        const chxEncryptedFileData again(text);
        fuzz::Check(again.IsValid() && again.Serialize() == text, "a record does not read back as written");
        fuzz::Check(record->Offset >= 0 && record->Length >= 0 && record->Offset + record->Length <= (int64_t{1} << 31),
                    "a record's byte range is out of bounds");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
