// Camera listing over GStreamer's device monitor, plus the test pattern.
#include <algorithm>
#include <cstring>
#include <gst/gst.h>
#include <mutex>

#include "platform/video/backend/gst_internal.h"

namespace plat::video {

namespace {

// Sizes offered for a camera or converter that accepts a range of sizes.
constexpr std::pair<int, int> kStandardSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

// Translates one caps structure into a fourcc and its bits per pixel. I420 has 12: 8 for
// brightness, plus two colour planes at a quarter of the size that add 2 each. Formats other than
// these four are refused and so never listed.
bool FormatOfStructure(const GstStructure* s, uint32_t* fourcc, uint16_t* bits) {
    const char* name = gst_structure_get_name(s);
    if (std::strcmp(name, "image/jpeg") == 0) {
        *fourcc = kMJPG;
        *bits = 24;
        return true;
    }
    if (std::strcmp(name, "video/x-raw") != 0) return false;
    const char* format = gst_structure_get_string(s, "format");
    if (!format) return false;
    if (std::strcmp(format, "YUY2") == 0) { *fourcc = kYUY2; *bits = 16; return true; }
    if (std::strcmp(format, "I420") == 0) { *fourcc = kI420; *bits = 12; return true; }
    if (std::strcmp(format, "BGR") == 0) { *fourcc = kRGB24; *bits = 24; return true; }
    return false;
}

// The values a caps field allows: a fixed int, a list of ints, or, for a
// range, nothing (the caller then offers standard sizes within it).
bool FixedValues(const GValue* v, std::vector<int>* out, int* min, int* max) {
    if (!v) return false;
    if (G_VALUE_HOLDS_INT(v)) {
        out->push_back(g_value_get_int(v));
        return true;
    }
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_INT(item)) out->push_back(g_value_get_int(item));
        }
        return true;
    }
    if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        *min = gst_value_get_int_range_min(v);
        *max = gst_value_get_int_range_max(v);
        // False with the limits filled in means a range. For a missing field the limits stay as
        // the caller set them.
        return false;
    }
    return false;
}

// Caps often repeat a size with only the frame rate changed, so equal formats are entered once.
void AddFormat(std::vector<Format>* formats, const Format& f) {
    if (f.width <= 0 || f.height <= 0) return;
    if (std::find(formats->begin(), formats->end(), f) == formats->end()) formats->push_back(f);
}

// Appends the formats of each caps structure that can be understood. A single fixed size is taken
// as it is, so 800x600 is listed. Where a side is a range or has several values, only standard
// sizes that fit both sides are offered: widths 320 to 1280 with heights 240 to 720 give 320x240,
// 640x480 and 1280x720.
void FormatsOfCaps(GstCaps* caps, std::vector<Format>* formats) {
    if (!caps) return;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        Format f;
        if (!FormatOfStructure(s, &f.fourcc, &f.bitCount)) continue;
        std::vector<int> widths, heights;
        // The starting limits form an empty range, so a missing width or height matches no
        // standard size.
        int wmin = 0, wmax = -1, hmin = 0, hmax = -1;
        const bool fixedW = FixedValues(gst_structure_get_value(s, "width"), &widths, &wmin, &wmax);
        const bool fixedH = FixedValues(gst_structure_get_value(s, "height"), &heights, &hmin, &hmax);
        if (fixedW && fixedH && widths.size() == 1 && heights.size() == 1) {
            f.width = widths[0];
            f.height = heights[0];
            AddFormat(formats, f);
            continue;
        }
        for (auto [w, h] : kStandardSizes) {
            const bool wOk = fixedW ? std::count(widths.begin(), widths.end(), w) > 0 : (w >= wmin && w <= wmax);
            const bool hOk = fixedH ? std::count(heights.begin(), heights.end(), h) > 0 : (h >= hmin && h <= hmax);
            if (wOk && hOk) {
                f.width = w;
                f.height = h;
                AddFormat(formats, f);
            }
        }
    }
}

// Builds a device that needs no hardware, with four formats in three sizes each, 12 entries in
// all. The testPattern flag makes GstCapture::Open create a test source in place of a camera
// element.
Device TestPatternDevice() {
    Device d;
    d.name = kTestPatternName;
    for (uint32_t code : {kMJPG, kYUY2, kI420, kRGB24}) {
        for (auto [w, h] : {std::pair{320, 240}, std::pair{640, 480}, std::pair{1280, 720}}) {
            Format f;
            f.fourcc = code;
            f.width = w;
            f.height = h;
            f.bitCount = code == kYUY2 ? 16 : code == kI420 ? 12 : 24;
            d.formats.push_back(f);
        }
    }
    d.source = std::make_shared<DeviceSource>();
    d.source->testPattern = true;
    return d;
}

}  // namespace

// Releases the reference taken in ListGstDevices. Copies of a Device share one source, so the
// camera handle lives until the last copy is gone; the test pattern has no handle.
DeviceSource::~DeviceSource() {
    if (device) gst_object_unref(device);
}

// GStreamer is initialised on the first call, whichever thread makes it, and other callers wait
// for the result. A failure is final for the process: later calls return the same text without
// trying again.
bool EnsureGstreamer(std::string* why) {
    static std::once_flag once;
    static bool ok = false;
    static std::string error;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) error = err ? err->message : "GStreamer could not be initialised";
        if (err) g_error_free(err);
    });
    if (!ok && why) *why = error;
    return ok;
}

// Fills the list with the cameras found and puts the test pattern last, so the list is never
// empty, even when false is returned. False means that GStreamer could not be initialised. `why`
// may be null, but `out` and `diagnostics` must not be.
bool ListGstDevices(std::vector<Device>* out, std::string* why, std::vector<std::string>* diagnostics) {
    out->clear();
    std::string reason;
    bool ok = EnsureGstreamer(&reason);
    if (!ok) {
        diagnostics->push_back("Unable to instantiate device enumerator: " + reason);
        if (why) *why = reason;
    }
    if (ok) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        // Null caps place no limit on the formats, so every video source is reported and
        // FormatsOfCaps does the sorting out.
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        // A machine without camera providers lists no cameras; that is not an
        // error of the list, but it is said.
        const bool started = gst_device_monitor_start(monitor);
        if (!started) diagnostics->push_back("Unable to retrieve device collection: no camera provider started");
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next) {
            GstDevice* device = GST_DEVICE(item->data);
            Device d;
            gchar* name = gst_device_get_display_name(device);
            d.name = name ? name : "";
            g_free(name);
            GstCaps* caps = gst_device_get_caps(device);
            FormatsOfCaps(caps, &d.formats);
            if (caps) gst_caps_unref(caps);
            d.source = std::make_shared<DeviceSource>();
            // Takes a reference of its own, because the one held by the list is dropped below.
            d.source->device = GST_DEVICE(gst_object_ref(device));
            // A camera without a name is left out, while one whose formats are all unknown is
            // still listed, with no formats.
            if (!d.name.empty()) out->push_back(std::move(d));
        }
        g_list_free_full(devices, gst_object_unref);
        if (started) gst_device_monitor_stop(monitor);
        gst_object_unref(monitor);
    }
    out->push_back(TestPatternDevice());
    return ok;
}

}  // namespace plat::video
