/*
 * Builds the header of a camera format and finds a camera by name and ordinal among those of equal
 * name.
 */
#include "CommonLibrary/frames/VideoDeviceNames.h"

#include <strings.h>

#include "platform/fmt/c_format.h"

BITMAPINFOHEADER HeaderOfFormat(const plat::video::Format& f) {
    BITMAPINFOHEADER h = MakeBitmapInfoHeader(f.fourcc, f.width, f.height, f.bitCount);
    const size_t raw = plat::video::ExpectedFrameBytes(f);
    // For 640 x 480 with no fixed frame length this gives 921600 bytes.
    h.biSizeImage = static_cast<uint32_t>(raw != 0 ? raw : static_cast<size_t>(f.width) * f.height * 3);
    return h;
}

const plat::video::Device* FindVideoDeviceByName(const std::vector<plat::video::Device>& devices,
                                                 const std::string& text) {
    // Split at the first ':' into the name and the ordinal.
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const int ordinal = colon == std::string::npos ? 0 : plat::Atoi(std::string_view(text).substr(colon + 1));
    int match = 0;
    for (const plat::video::Device& d : devices) {
        if (strcasecmp(d.name.c_str(), name.c_str()) != 0) continue;
        // Only cameras of equal name advance the count: "cam:1" passes the first "cam" and returns
        // the second. A negative ordinal matches none and gives null.
        if (match++ == ordinal) return &d;
    }
    return nullptr;
}
