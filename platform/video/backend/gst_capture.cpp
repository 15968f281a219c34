// One capture pipeline: source, exact caps, appsink whose callback is the
// frame step. No GLib main loop: the bus is watched by a sync handler.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>

#include "platform/video/backend/gst_internal.h"

namespace plat::video {

namespace {

// Gives the GStreamer name of an uncompressed format, or null for any other code, MJPG included;
// Open uses the null to refuse a format. kRGB24 maps to BGR because GStreamer names the order of
// the bytes in memory.
const char* RawFormatName(uint32_t fourcc) {
    switch (fourcc) {
        case kYUY2: return "YUY2";
        case kI420: return "I420";
        case kRGB24: return "BGR";
        default: return nullptr;
    }
}

// The caller owns the returned caps and must unref them. The fourcc must be MJPG or one that
// RawFormatName knows. With the rate, the caps also demand 30 frames per second.
GstCaps* CapsFor(const Format& f, bool withRate) {
    GstCaps* caps = f.fourcc == kMJPG
                        ? gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, f.width, "height",
                                              G_TYPE_INT, f.height, nullptr)
                        : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, RawFormatName(f.fourcc),
                                              "width", G_TYPE_INT, f.width, "height", G_TYPE_INT, f.height,
                                              nullptr);
    if (withRate) gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    return caps;
}

// Only the first structure is examined, and width and height must be plain integers there. The
// frame rate is not compared.
bool CapsMatch(GstCaps* caps, const Format& f) {
    if (!caps || gst_caps_get_size(caps) < 1) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int w = 0, h = 0;
    if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h)) return false;
    if (w != f.width || h != f.height) return false;
    const char* name = gst_structure_get_name(s);
    if (f.fourcc == kMJPG) return std::strcmp(name, "image/jpeg") == 0;
    const char* format = gst_structure_get_string(s, "format");
    return std::strcmp(name, "video/x-raw") == 0 && format && std::strcmp(format, RawFormatName(f.fourcc)) == 0;
}

}  // namespace

// State shared by the thread that calls Open and Stop and by GStreamer's streaming threads. `lock`
// guards the result flags and the failure text, and `changed` tells Open that one of them was set.
// The GStreamer callbacks hold a raw pointer to this object, so it must outlive the pipeline; the
// destructor ensures that by calling Stop first.
struct GstCapture::Impl {
    GstElement* pipeline = nullptr;
    Format format;
    FrameCallback onFrame;
    mutable std::mutex lock;
    // Held while a frame is handed out, so Stop can wait for the last one.
    std::mutex delivery;
    std::condition_variable changed;
    bool firstFrame = false;
    bool wrongFormat = false;
    bool failed = false;
    std::string failure;

    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
            std::string text = "the device ended its stream";
            if (type == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(message, &err, &debug);
                text = err ? err->message : "device error";
                if (err) g_error_free(err);
                g_free(debug);
            }
            std::lock_guard<std::mutex> guard(self->lock);
            // The first error is kept, since later ones are often only consequences of it.
            if (!self->failed) {
                self->failed = true;
                self->failure = text;
            }
            self->changed.notify_all();
        }
        return GST_BUS_DROP;
    }

    static GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        bool deliver = true;
        {
            // The verdict falls once per Open: either firstFrame or wrongFormat is set, never
            // both. After a wrong format, samples are still pulled and released but no longer
            // handed out.
            std::lock_guard<std::mutex> guard(self->lock);
            if (!self->firstFrame && !self->wrongFormat) {
                // The first frame proves the device runs, and in which format.
                if (CapsMatch(gst_sample_get_caps(sample), self->format)) {
                    self->firstFrame = true;
                } else {
                    self->wrongFormat = true;
                }
                self->changed.notify_all();
            }
            deliver = self->firstFrame;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (deliver && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // `lock` is already released here, so the callback may call HasFailed or IsRunning. It
            // must not call Stop or Open, because Stop takes `delivery` too. The data pointer is
            // valid only during the call, as the buffer is unmapped right after it.
            std::lock_guard<std::mutex> handing(self->delivery);
            if (self->onFrame) self->onFrame(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
};

GstCapture::GstCapture() : impl_(std::make_unique<Impl>()) {}

GstCapture::~GstCapture() { Stop(); }

bool GstCapture::Open(const Device& device, const Format& format, FrameCallback onFrame, int timeoutMs,
                   std::string* why) {
    std::string dummy;
    if (!why) why = &dummy;
    // Any earlier pipeline is shut down first, so no streaming thread is left that could touch the
    // fields reset below.
    Stop();
    if (!EnsureGstreamer(why)) return false;
    if (!device.source) {
        *why = "no such device";
        return false;
    }
    if (format.fourcc != kMJPG && !RawFormatName(format.fourcc)) {
        *why = "format not supported";
        return false;
    }
    // The old results must be cleared before the pipeline starts, or the wait at the end would
    // return at once with the outcome of the previous run.
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.format = format;
        d.onFrame = std::move(onFrame);
        d.firstFrame = d.wrongFormat = d.failed = false;
        d.failure.clear();
    }
    const bool test = device.source->testPattern;
    GstElement* pipeline = gst_pipeline_new("capture");
    GstElement* source = nullptr;
    if (test) {
        source = gst_element_factory_make("videotestsrc", "source");
        // Colour bars: a fixed picture whose orientation tests can check.
        if (source) g_object_set(source, "is-live", TRUE, nullptr);
    } else if (device.source->device) {
        source = gst_device_create_element(device.source->device, "source");
    }
    GstElement* filter = gst_element_factory_make("capsfilter", "format");
    GstElement* sink = gst_element_factory_make("appsink", "frames");
    GstElement* encoder = nullptr;
    GstElement* flip = nullptr;
    if (test && format.fourcc == kMJPG) encoder = gst_element_factory_make("jpegenc", "encoder");
    if (format.fourcc == kRGB24) {
        flip = gst_element_factory_make("videoflip", "flip");
        // Turns the picture upside down, so RGB24 frames reach the callback with the bottom row
        // first.
        if (flip) gst_util_set_object_arg(G_OBJECT(flip), "method", "vertical-flip");
    }
    const bool missing = !source || !filter || !sink || (test && format.fourcc == kMJPG && !encoder) ||
                         (format.fourcc == kRGB24 && !flip);
    if (missing) {
        *why = "a media element is missing (GStreamer plugins not installed)";
        // Nothing has been added to the pipeline yet, so each element must be released by itself.
        // Once in the bin, the elements go with the pipeline.
        for (GstElement* e : {source, filter, sink, encoder, flip})
            if (e) gst_object_unref(e);
        gst_object_unref(pipeline);
        return false;
    }
    // The test source produces raw pictures, so for MJPG the filter fixes I420 at the wanted size
    // and the encoder after it makes the JPEG. A camera delivers the wanted format itself, at
    // whatever rate it chooses.
    if (test && format.fourcc == kMJPG) {
        Format raw = format;
        raw.fourcc = kI420;
        GstCaps* caps = CapsFor(raw, true);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    } else {
        GstCaps* caps = CapsFor(format, test);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    GstCaps* sinkCaps = CapsFor(format, false);
    gst_app_sink_set_caps(GST_APP_SINK(sink), sinkCaps);
    gst_caps_unref(sinkCaps);
    // Frames are passed on as they arrive, not held back to their timestamps. If the queue of four
    // is full, the oldest frame is dropped instead of the source being blocked.
    g_object_set(sink, "sync", FALSE, "max-buffers", 4, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &d, nullptr);

    gst_bin_add_many(GST_BIN(pipeline), source, filter, sink, nullptr);
    if (encoder) gst_bin_add(GST_BIN(pipeline), encoder);
    if (flip) gst_bin_add(GST_BIN(pipeline), flip);
    bool linked = gst_element_link(source, filter);
    // The optional elements are chained in between: RGB24 gives source, format, flip, frames, and
    // MJPG from the test pattern gives source, format, encoder, frames.
    GstElement* last = filter;
    for (GstElement* e : {encoder, flip}) {
        if (e && linked) {
            linked = gst_element_link(last, e);
            last = e;
        }
    }
    linked = linked && gst_element_link(last, sink);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &Impl::OnBusMessage, &d, nullptr);
    gst_object_unref(bus);
    // Stored before the link result is checked, because Stop only releases a pipeline it finds
    // here.
    d.pipeline = pipeline;
    if (!linked) {
        *why = "the capture elements cannot be linked";
        Stop();
        return false;
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard<std::mutex> guard(d.lock);
        d.failed = true;
        // An error message from the bus may already have supplied a more exact reason, which is
        // kept.
        if (d.failure.empty()) d.failure = "the device cannot be started";
    }
    std::unique_lock<std::mutex> guard(d.lock);
    // The condition is tested before any waiting, so a frame or an error that arrived during the
    // start is not missed. A negative timeout counts as 0.
    d.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                       [&] { return d.firstFrame || d.wrongFormat || d.failed; });
    const bool ok = d.firstFrame && !d.failed;
    if (!ok) {
        *why = d.wrongFormat ? "the device does not deliver the format asked for"
               : d.failed    ? d.failure
                             : "no frame came from the device in time";
        // Stop waits for the streaming thread, which may itself be waiting for `lock` in OnSample
        // or OnBusMessage; holding it here would block both for ever.
        guard.unlock();
        Stop();
    }
    return ok;
}

// May be called repeatedly; without a pipeline it does nothing. The flags and the failure text
// stay, so HasFailed still reports the last failure until the next Open gets as far as resetting
// them.
void GstCapture::Stop() {
    Impl& d = *impl_;
    if (!d.pipeline) return;
    // Returns once the streaming thread has left the callback for good.
    gst_element_set_state(d.pipeline, GST_STATE_NULL);
    {
        // Whatever the framework did, no frame is being handed out after this.
        std::lock_guard<std::mutex> handing(d.delivery);
        d.onFrame = nullptr;
    }
    GstBus* bus = gst_element_get_bus(d.pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(d.pipeline);
    d.pipeline = nullptr;
}

// After a failure this is false although the pipeline still exists; it is kept until Stop or the
// next Open.
bool GstCapture::IsRunning() const { return impl_->pipeline != nullptr && !HasFailed(nullptr); }

bool GstCapture::HasFailed(std::string* why) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (impl_->failed && why) *why = impl_->failure;
    return impl_->failed;
}

}  // namespace plat::video
