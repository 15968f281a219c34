#pragma once
#include <gst/gst.h>
#include <string>

namespace plat::video {

struct DeviceSource {
    GstDevice* device = nullptr;  // a reference of our own
    bool testPattern = false;
    ~DeviceSource();
};

// Initialises GStreamer once per process; false (why filled) when it cannot.
bool EnsureGstreamer(std::string* why);

}  // namespace plat::video
