// Fuzz target: the media exporter's settings file, read as the exporter
// reads it; a file that reads is written again as the recorder writes it,
// must read again, and from then on reads and writes back unchanged.
#include <cstdint>
#include <string>

#include "CommonLibrary/ExporterSettingsFile.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

// Reads the input twice, once from a file and once from memory, and requires both readers to agree
// on success and on the fields that Same compares. Settings that load then go through two rounds
// of write and read on the same path, each write replacing the file before it. A new field of
// Record has to be added to Same, or differences in it pass unnoticed.
bool Same(const exportersettingsfile::Record& a, const exportersettingsfile::Record& b) {
    return a.mediaFolder == b.mediaFolder && a.recorderName == b.recorderName && a.year == b.year &&
           a.month == b.month && a.day == b.day && a.includeVideo == b.includeVideo &&
           a.mixAudioChannels == b.mixAudioChannels && a.outputPath == b.outputPath &&
           a.framesPerSecond == b.framesPerSecond;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("ExporterSettings.xml", data, size);
    {
        exportersettingsfile::Record read;
        const bool loaded = exportersettingsfile::Read(path, &read);
        exportersettingsfile::Record fromText;
        fuzz::Check(exportersettingsfile::ReadFromText(std::string(reinterpret_cast<const char*>(data), size),
                                                       &fromText) == loaded,
                    "the file and the text readers disagree on whether the settings load");
        // When neither reader loads the input, the two records are not compared, as a failed read
        // may leave them partly filled.
        fuzz::Check(!loaded || Same(read, fromText), "the file and the text readers read different settings");
        if (loaded) {
            fuzz::Check(exportersettingsfile::Write(path, read), "settings that were read do not write");
            exportersettingsfile::Record again;
            fuzz::Check(exportersettingsfile::Read(path, &again), "written settings do not read again");
            fuzz::Check(exportersettingsfile::Write(path, again), "settings read again do not write");
            exportersettingsfile::Record third;
            // The second and third readings are compared, not the first and second, so the first
            // write may still change how a setting is held.
            fuzz::Check(exportersettingsfile::Read(path, &third) && Same(again, third),
                        "written settings change on a second write");
        }
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
