#pragma once
#include <cstdint>
#include <string>

// ExporterSettings.xml in the settings folder: the session day the media
// exporter Wendrow exports. The recorder writes it just before it starts
// Wendrow (without arguments); Wendrow reads it and never writes it. Root
// element "ExporterSettings" with, in this order, mediaFolder (the
// recordings folder), recorderName (the session's label), year, month, day,
// includeVideo, mixAudioChannels, outputPath and framesPerSecond; booleans
// are "1" and "0".
namespace exportersettingsfile {

inline constexpr const char* kFileName = "ExporterSettings.xml";

struct Record {
    std::string mediaFolder;
    std::string recorderName;
    int32_t year = 0, month = 0, day = 0;
    // Read and carried, but the exporter acts on none of these four: it
    // always asks for the output folder and exports with video at 20 frames
    // a second, every channel on its own stream.
    bool includeVideo = true;
    bool mixAudioChannels = false;
    std::string outputPath;
    int32_t framesPerSecond = 20;

    // True when the file gave any of the five values the exporter uses.
    bool NamesASession() const {
        return !mediaFolder.empty() || !recorderName.empty() || year != 0 || month != 0 || day != 0;
    }
};

// The file in the settings folder; "" when there is no settings folder.
std::string DefaultPath();
// Replaces the file atomically; false when it could not be written whole.
bool Write(const std::string& path, const Record& record);
// Reads the keys the file holds into record, each missing key leaving the
// value record had; keys beyond the nine are ignored. Integers read as the
// C library's atoi, booleans are true only for "1". False, record
// unchanged, when the file is missing, empty or not XML.
bool Read(const std::string& path, Record* record);
// The same over a document held in memory.
bool ReadFromText(const std::string& text, Record* record);

}  // namespace exportersettingsfile
