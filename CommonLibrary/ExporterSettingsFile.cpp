/*
 * Stores one Record as XML and reads it back through XmlPacker. Read and ReadFromText differ only
 * in how they fill the packer; both end in ReadPacker, which applies the keys. Key names must stay
 * the same in Write and ReadPacker, since a key that is not found leaves the old value without an
 * error.
 */
#include "CommonLibrary/ExporterSettingsFile.h"

#include <limits>

#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace exportersettingsfile {

namespace {
constexpr const char* kRoot = "ExporterSettings";

bool ReadPacker(XmlPacker& packer, Record* record) {
    if (!packer.HasRoot()) return false;
    // A copy seeded from the caller's record: a missing key keeps its value, and the caller sees
    // the result only once all keys are read.
    Record r = *record;
    packer.GetString("mediaFolder", &r.mediaFolder);
    packer.GetString("recorderName", &r.recorderName);
    packer.GetInt("year", &r.year);
    packer.GetInt("month", &r.month);
    packer.GetInt("day", &r.day);
    packer.GetBool("includeVideo", &r.includeVideo);
    packer.GetBool("mixAudioChannels", &r.mixAudioChannels);
    packer.GetString("outputPath", &r.outputPath);
    packer.GetInt("framesPerSecond", &r.framesPerSecond);
    *record = std::move(r);
    return true;
}
}  // namespace

std::string DefaultPath() {
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    // An empty folder stays an empty path, which Write and Read refuse; joining it would name a
    // file relative to the current folder.
    return folder.empty() ? std::string() : plat::path::Join(folder, kFileName);
}

bool Write(const std::string& path, const Record& record) {
    if (path.empty()) return false;
    XmlPacker packer(kRoot);
    packer.PutString("mediaFolder", record.mediaFolder);
    packer.PutString("recorderName", record.recorderName);
    packer.PutInt("year", record.year);
    packer.PutInt("month", record.month);
    packer.PutInt("day", record.day);
    packer.PutBool("includeVideo", record.includeVideo);
    packer.PutBool("mixAudioChannels", record.mixAudioChannels);
    packer.PutString("outputPath", record.outputPath);
    packer.PutInt("framesPerSecond", record.framesPerSecond);
    return packer.SaveToFile(path, plat::fs::NewFileAccess::OwnerOnly);
}

bool Read(const std::string& path, Record* record) {
    XmlPacker packer(kRoot);
    if (path.empty() || !packer.LoadFromFile(path)) return false;
    return ReadPacker(packer, record);
}

bool ReadFromText(const std::string& text, Record* record) {
    // RawMessage takes a 32-bit length, so longer text is refused before the cast below could
    // overflow.
    if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    XmlPacker packer(kRoot);
    RawMessage buffer(text.data(), static_cast<int32_t>(text.size()));
    // Success is judged in ReadPacker, by whether the packer has a root.
    packer.LoadFromBuffer(&buffer);
    return ReadPacker(packer, record);
}

}  // namespace exportersettingsfile
