// Fuzz target: the recorder's configuration file, loaded as the recorder and
// the device configuration program load it; a file that loads is saved again
// and must load again.
#include <cstdint>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/IAmLoggable.h"
#include "tools/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("CoreRecorderConfig.xml", data, size);
    {
        IAmLoggable quiet("fuzz");
        CCoreRecorderConfig config;
        using corerecorderconfigfile::LoadResult;
        const LoadResult result = corerecorderconfigfile::Load(path, &config, &quiet);
        if (result == LoadResult::kLoaded) {
            fuzz::Check(corerecorderconfigfile::Save(path, &config, &quiet), "a loaded configuration does not save");
            CCoreRecorderConfig again;
            fuzz::Check(corerecorderconfigfile::Load(path, &again, &quiet) == LoadResult::kLoaded,
                        "a saved configuration does not load again");
        }
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
