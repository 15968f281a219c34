#pragma once
#include <string>
#include <vector>

#include "CommonLibrary/DeviceStructs.h"
#include "platform/video/video.h"

// How the suite names a camera and its formats: the grabber opens what the
// configuration programs list, by the same rules.

// The 40-byte header of a camera format: the table's code, size and bit
// count, and the bytes of one frame (width x height x 3 for a compressed
// format, which any length fits).
BITMAPINFOHEADER HeaderOfFormat(const plat::video::Format& format);

// The camera a configured name means: "name" or "name:N", the N-th camera
// (from 0) whose friendly name equals name ignoring case; N is read like
// atoi (no number gives 0). Null when there is none.
const plat::video::Device* FindVideoDeviceByName(const std::vector<plat::video::Device>& devices,
                                                 const std::string& text);
