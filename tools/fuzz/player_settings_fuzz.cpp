// Fuzz target: the player's settings file as it starts: read (a file that is
// not XML is set aside, never written over), and a file that read is written
// back and read again to the same settings. Texts come back with the XML
// library's white-space handling (runs of blanks condensed, ends trimmed), so
// the folder is compared that way (after the writer's mending of what is no
// UTF-8 or is forbidden in XML), and a second round changes nothing.
#include <cstdint>
#include <string>

#include "CommonLibrary/serialization/XmlText.h"
#include "player/PlayerConfiguration.h"
#include "platform/fs/fs.h"
#include "tools/fuzz/support/FuzzSupport.h"

namespace {

std::string Condensed(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteInput("vindrelConfiguration.xml", data, size);
    PlayerConfiguration config;
    std::string aside;
    const ConfigurationRead read = ReadPlayerConfiguration(path, false, &config, &aside);
    if (read == ConfigurationRead::SetAside) {
        fuzz::Check(!plat::fs::Exists(path), "a file set aside is still in its place");
        fuzz::Check(plat::fs::Exists(aside), "a file set aside is gone");
    } else if (read == ConfigurationRead::Loaded) {
        fuzz::Check(config.rewindOnPlaySeconds >= 1 && config.rewindOnPlaySeconds <= 60,
                    "rewind on play out of its range");
        fuzz::Check(config.pedalOrientation >= 0 && config.pedalOrientation <= 2, "pedal orientation out of range");
        fuzz::Check(WritePlayerConfiguration(path, config), "settings that read do not write");
        PlayerConfiguration again;
        fuzz::Check(ReadPlayerConfiguration(path, false, &again) == ConfigurationRead::Loaded,
                    "written settings do not read");
        PlayerConfiguration expected = config;
        // The file holds the folder as XML can: bytes that are no UTF-8
        // replaced, characters XML forbids left out.
        expected.rootPath = Condensed(xmltext::Storable(config.rootPath));
        fuzz::Check(again == expected, "written settings read back differently");
        fuzz::Check(WritePlayerConfiguration(path, again), "settings read back do not write");
        PlayerConfiguration third;
        fuzz::Check(ReadPlayerConfiguration(path, false, &third) == ConfigurationRead::Loaded && third == again,
                    "settings change on every round");
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
