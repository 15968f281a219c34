/*
 * Builds a throwaway recorder setup for the tests and gives them helpers to inspect what it wrote.
 * The constructor fills a machine configuration and creates one recorder on it; connecting a
 * device replaces that recorder with a session, and the public recorder and path pointers are
 * redirected to match. After a run, tests list the job folder and parse its day database with
 * plain string searches. Pointers taken from the rig before a device is connected are no longer
 * valid afterwards.
 */
#include "recorder/engine/virtual/tests/RecorderRig.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "CommonLibrary/ChxVirtualChannel.h"
#include <gtest/gtest.h>

namespace rig {

RecorderRig::RecorderRig(const std::vector<std::vector<int32_t>>& maps, const std::string& location,
                         const std::function<void(CRecorderConfig&)>& adjust) {
    auto* recorderConfig = new CRecorderConfig();
    recorderConfig->Location = location;
    for (size_t c = 0; c < maps.size(); ++c) {
        auto* channel = new ChxVirtualChannel();
        // The index is the position in maps: {{0}, {1, 2}} gives channel 0 input 0, and channel 1
        // inputs 1 and 2.
        channel->channelIndex = static_cast<int32_t>(c);
        channel->description = "Channel " + std::to_string(c);
        for (int32_t input : maps[c]) channel->AddMap(input);
        recorderConfig->AddChannel(channel);
    }
    // Runs once the channels are in place and before the core receives the configuration, so it
    // can change either.
    if (adjust) adjust(*recorderConfig);
    core.outputSamplingRate = kOutputRate;
    // Ownership passes to the core only when it accepts the configuration; a refused one is freed
    // here.
    if (!core.AddVirtualRecorderConfiguration(recorderConfig)) delete recorderConfig;
    config = core.GetVirtualRecorderConfiguration(0);
    app = std::make_unique<HeadlessRecorderApplication>(DatabaseFolder(), kJob, &core, "");
    alone_ = std::make_unique<CVirtualRecorder>(app.get(), RecordingsRoot(), kJob, config, kBlockBytes, kOutputRate,
                                                CVirtualRecorder::kEncoderBlockBytes, 32);
    alone_->OnCreate();
    recorder = alone_.get();
    path = &alonePath_;
}

RecorderRig::~RecorderRig() {
    // The session closes its device before its recorders go; a device a
    // test opened by hand ends before the lone recorder it feeds.
    session.reset();
    ToneCaptureDevice::CloseCurrentDevice();
    // The recorder was given a raw pointer to the application, so it has to go first.
    alone_.reset();
    app.reset();
}

bool RecorderRig::ConnectToneDevice(const ToneSettings& settings, plat::Clock* clock) {
    CaptureDeviceSettings device;
    device.tone = settings;
    return ConnectDevice("tone", device, clock);
}

bool RecorderRig::ConnectDevice(const std::string& kind, const CaptureDeviceSettings& settings, plat::Clock* clock) {
    // One recorder per location: the lone one (and its camera) goes first.
    recorder = nullptr;
    path = nullptr;
    alone_.reset();
    session = std::make_unique<RecordingSession>(app.get(), &core);
    RecordingSessionSettings open;
    open.kind = kind;
    open.device = settings;
    open.recordingsRoot = RecordingsRoot();
    open.prefix = kJob;
    open.clock = clock;
    std::string error;
    // A session that opens without a recorder counts as a failure too, since GetRecorder(0) is
    // needed below. ADD_FAILURE does not end the test, so callers must check the result.
    if (!session->Open(open, &error) || session->GetRecorderCount() < 1) {
        ADD_FAILURE() << "the session did not open: " << error;
        return false;
    }
    recorder = session->GetRecorder(0);
    path = &session->GetAudioPath();
    return true;
}

namespace {

// The integer of attribute `name` in an element's attribute text
// (` name="-12"`); false when it is not there.
bool IntegerAttribute(const std::string& attributes, const std::string& name, int64_t* value) {
    const std::string key = name + "=\"";
    for (size_t at = attributes.find(key); at != std::string::npos; at = attributes.find(key, at + 1)) {
        // Whitespace must precede the name, or looking for ts would also match the end of an
        // attribute such as starts="5".
        if (at == 0 || !std::isspace(static_cast<unsigned char>(attributes[at - 1]))) continue;
        const size_t first = at + key.size();
        size_t end = first;
        if (end < attributes.size() && attributes[end] == '-') ++end;
        const size_t digits = end;
        while (end < attributes.size() && std::isdigit(static_cast<unsigned char>(attributes[end]))) ++end;
        // Needs at least one digit and then the closing quote: "-12" passes, while "-", "" and
        // "1.5" are passed over and the search goes on.
        if (end == digits || end == attributes.size() || attributes[end] != '"') continue;
        *value = std::stoll(attributes.substr(first, end - first));
        return true;
    }
    return false;
}

}  // namespace

std::vector<Entry> ReadDatabase(const std::string& path) {
    const std::string text = testsupport::ReadWholeFile(path);
    const std::string open = "<annotation", close = "</annotation>";
    std::vector<Entry> out;
    // Each <annotation ...>text</annotation> whose text holds no markup.
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t tagEnd = text.find('>', at + open.size());
        if (tagEnd == std::string::npos) break;
        const size_t textEnd = text.find('<', tagEnd + 1);
        if (textEnd == std::string::npos) break;
        // Also rejects an enclosing <annotations> element, which the search for the opening text
        // matches as well.
        if (text.compare(textEnd, close.size(), close) != 0) continue;
        const std::string attributes = text.substr(at + open.size(), tagEnd - at - open.size());
        Entry e;
        int64_t value = 0;
        // A missing or malformed attribute leaves the field at 0. The event text is taken raw,
        // with entities not decoded.
        if (IntegerAttribute(attributes, "ts", &value)) e.ts = value;
        if (IntegerAttribute(attributes, "index", &value)) e.index = static_cast<int32_t>(value);
        e.event = text.substr(tagEnd + 1, textEnd - tagEnd - 1);
        out.push_back(e);
        at = textEnd;
    }
    return out;
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code error;
    // With the error code, a missing folder gives an empty list instead of an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // The recorder may remove a file (a pending-annotations file once its
        // entries are stored) while it is listed: such a file is left out.
        std::error_code gone;
        if (it->is_regular_file(gone)) out.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int CountOpenFiles(const std::string& except) {
    std::string skipped;
    if (!except.empty()) {
        // Descriptor links show resolved paths, so symbolic links in the folder are resolved
        // before comparing. The closing slash keeps /tmp/a from matching /tmp/ab.
        skipped = std::filesystem::weakly_canonical(except).string();
        if (skipped.back() != '/') skipped += '/';
    }
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (!skipped.empty()) {
            char target[4096];
            // readlinkat writes no terminator, so the string is built from the returned length.
            const ssize_t n =
                readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
            // Closed since the listing saw it, the folder or a file in it.
            const std::string path = n > 0 ? std::string(target, static_cast<size_t>(n)) + "/" : std::string();
            if (path.empty() || path.rfind(skipped, 0) == 0) continue;
        }
        ++count;
    }
    closedir(dir);
    // With only the three standard streams open, the loop counts 4 and the result is 3.
    return count - 1;  // the listing's own descriptor
}

void FillBlock(ChannelBufferCollection* block, double time, const std::vector<int16_t>& samples,
               const std::vector<float>& levels) {
    // Only an empty block is allocated; a reused one keeps its channel count, so samples and
    // levels need an entry for each of its channels.
    if (block->GetCount() == 0) block->Allocate(static_cast<int32_t>(samples.size()), kBlockBytes, 16, kOutputRate);
    for (int32_t i = 0; i < block->GetCount(); ++i) {
        SimpleBuffer* buffer = block->GetBufferForChannel(i);
        // kBlockBytes / 2 is 1600 samples of two bytes, 0.1 s at 16000 Hz.
        std::fill(buffer->GetData(), buffer->GetData() + kBlockBytes / 2, samples[static_cast<size_t>(i)]);
        buffer->SetPowerLevels(levels[static_cast<size_t>(i)]);
    }
    block->SetStartTime(time);
}

}  // namespace rig
