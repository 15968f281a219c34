/*
 * Holds the settings of the core recorder together with its list of virtual recorders, saves and
 * loads them, and keeps the recorders' names and ports distinct as they are added. Both
 * Deserialize forms run through Read, which loads the values, then corrects those out of range and
 * gathers notes on the corrections for the log and for TakeLoadNotes. The limits on recorder and
 * channel counts are a separate check: loading does not call WithinLimits, so a caller that needs
 * them must ask.
 */
#include "CommonLibrary/CCoreRecorderConfig.h"

#include "CommonLibrary/ConfigChecks.h"
#include "CommonLibrary/LogTo.h"
#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/TextRecord.h"
#include "CommonLibrary/serialization/ObjectPacker.h"
#include "platform/fmt/c_format.h"

namespace {
constexpr const char* kRecord = "CCoreRecorderConfig";
// Name suffixes run from 000 to 099, which fits the three digits of the format.
constexpr int kNameAttempts = 100;
// With kPortAttempts this gives the replacement ports 19800 to 19899.
constexpr int32_t kFirstRecorderPort = 19800;
constexpr int kPortAttempts = 100;
}  // namespace

CCoreRecorderConfig::CCoreRecorderConfig()
    : PackableObject("CCoreRecorderConfig"), recorders_("CRecorderConfigCollection") {}

// The recorders go with the configuration, so a pointer from GetVirtualRecorderConfiguration must
// not be used after it.
CCoreRecorderConfig::~CCoreRecorderConfig() { recorders_.DeleteAll(); }

// The names written here are the ones Read asks for; a name changed on one side only would leave
// the stored value unread.
bool CCoreRecorderConfig::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("ConnectionPort", ConnectionPort);
    packer->PutInt("DriverStatus", DriverStatus.load());
    packer->PutString("InputDevice", InputDevice);
    packer->PutString("LoopbackDevice", LoopbackDevice);
    packer->PutString("InputDeviceType", InputDeviceType);
    packer->PutString("MachineName", MachineName);
    packer->PutInt("SamplingRate", SamplingRate);
    packer->PutInt("InputFormatIndex", InputFormatIndex);
    packer->PutInt("DeviceChannelCount", DeviceChannelCount);
    packer->PutInt("BufferCount", BufferCount);
    packer->PutInt("DiagnosticLevel", DiagnosticLevel);
    packer->PutInt("SampleBlockSize", SampleBlockSize);
    packer->PutString("CLSID", CLSID);
    packer->PutString("Description", Description);
    packer->PutString("PriorityClass", PriorityClass);
    packer->PutString("WaveDevice", WaveDevice);
    recorders_.Serialize(packer);
    packer->PutBool("drawControlBorders", drawControlBorders);
    packer->PutInt("outputSamplingRate", outputSamplingRate);
    packer->PutInt("encoderBitRate", encoderBitRate);
    packer->PutBool("topMostWindow", topMostWindow);
    return true;
}

// Loads without a logger or step messages. True says only that there was a packer, not that the
// fields were found.
bool CCoreRecorderConfig::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    Read(packer, nullptr, false);
    return true;
}

bool CCoreRecorderConfig::Deserialize2(ObjectPacker* packer, IAmLoggable* logger) {
    CHECK_POINTER(packer, false);
    Read(packer, logger, true);
    return true;
}

void CCoreRecorderConfig::Read(ObjectPacker* packer, IAmLoggable* logger, bool progress) {
    // The last number logged shows how far a load came. Some numbers follow each other with no
    // read between them, and 20 is logged only after the corrections.
    auto step = [&](int n) {
        if (progress) {
            LogDiagnosticTo(logger,
                            plat::Format(" * CCoreRecorderConfig::Deserialize2, Step %d", n));
        }
    };
    step(1);
    packer->GetInt("ConnectionPort", &ConnectionPort);
    step(2);
    // The packer needs a plain integer to write to, so the atomic status goes through a local and
    // is set only when the field was read.
    int32_t driverStatus = DriverStatus.load();
    if (packer->GetInt("DriverStatus", &driverStatus)) DriverStatus = driverStatus;
    step(3);
    step(4);
    packer->GetString("InputDevice", &InputDevice);
    packer->GetString("LoopbackDevice", &LoopbackDevice);
    packer->GetString("InputDeviceType", &InputDeviceType);
    step(5);
    packer->GetString("MachineName", &MachineName);
    step(6);
    packer->GetInt("SamplingRate", &SamplingRate);
    step(7);
    packer->GetInt("InputFormatIndex", &InputFormatIndex);
    step(8);
    packer->GetInt("DeviceChannelCount", &DeviceChannelCount);
    step(9);
    step(10);
    packer->GetInt("BufferCount", &BufferCount);
    step(11);
    packer->GetInt("DiagnosticLevel", &DiagnosticLevel);
    step(12);
    packer->GetInt("SampleBlockSize", &SampleBlockSize);
    step(13);
    step(14);
    step(15);
    packer->GetString("CLSID", &CLSID);
    step(16);
    packer->GetString("Description", &Description);
    step(17);
    packer->GetString("PriorityClass", &PriorityClass);
    step(18);
    packer->GetString("WaveDevice", &WaveDevice);
    step(19);
    // Recorders may be in the collection already. With 2 held and 3 read, the difference counts 3
    // and the loop over the load notes visits indexes 2 to 4.
    const int before = recorders_.GetCount();
    CRecorderConfig prototype;
    if (progress) {
        if (!recorders_.Deserialize2(&prototype, packer, logger)) {
            // A file whose count is missing or 0 may still hold recorders
            // (edited by hand, or written by a tool that leaves the count
            // out): they are read, since the channel maps live nowhere else.
            recorders_.DeserializeItems(&prototype, packer);
            // A configuration that really has no recorders stays without a warning.
            if (recorders_.GetCount() > before) {
                LogErrorTo(logger,
                           plat::Format("**WARNING * CCoreRecorderConfig::Deserialize2, "
                                        "\"objectcollectioncount\" is missing or 0 but %d "
                                        "recorder(s) are present; they are read",
                                        recorders_.GetCount() - before));
            }
        }
    } else {
        // The plain load goes straight to the items and does not consult the count.
        recorders_.DeserializeItems(&prototype, packer);
    }
    packer->GetBool("drawControlBorders", &drawControlBorders);
    packer->GetInt("outputSamplingRate", &outputSamplingRate);
    packer->GetInt("encoderBitRate", &encoderBitRate);
    packer->GetBool("topMostWindow", &topMostWindow);

    std::vector<std::string> notes;
    // Runs after the last field is read, so the checks cover both loaded values and those that
    // kept their defaults.
    CorrectInvalidValues(&notes);
    for (int i = before; i < recorders_.GetCount(); ++i) {
        if (CRecorderConfig* r = GetVirtualRecorderConfiguration(i)) {
            // Taking the notes empties them in the recorder, so they are reported once, through
            // this configuration.
            for (std::string& n : r->TakeLoadNotes()) notes.push_back(std::move(n));
        }
    }
    // Logging comes before the move below, which leaves notes without its content.
    configchecks::LogNotes(logger, notes);
    loadNotes_ = std::move(notes);
    step(20);
}

// Each range check names the lowest and highest value allowed and then the replacement. The
// replacement is not the nearest limit: a DeviceChannelCount of 2000 becomes 0, not 1024.
void CCoreRecorderConfig::CorrectInvalidValues(std::vector<std::string>* notes) {
    using configchecks::CheckRange;
    using configchecks::kMaxPort;
    using configchecks::kMaxSamplingRate;
    CheckRange(kRecord, "ConnectionPort", &ConnectionPort, 1, kMaxPort, kDefaultConnectionPort,
               notes);
    // 0 is the "not chosen yet" of a fresh configuration.
    CheckRange(kRecord, "SamplingRate", &SamplingRate, 0, kMaxSamplingRate, 0, notes);
    // With INT32_MAX as the upper limit, only negative values are out of range.
    CheckRange(kRecord, "InputFormatIndex", &InputFormatIndex, 0, INT32_MAX, 0, notes);
    CheckRange(kRecord, "DeviceChannelCount", &DeviceChannelCount, 0, 1024, 0, notes);
    CheckRange(kRecord, "BufferCount", &BufferCount, 0, INT32_MAX, 0, notes);
    CheckRange(kRecord, "SampleBlockSize", &SampleBlockSize, 0, INT32_MAX, 0, notes);
    // The channel files are MPEG audio: any other rate would change their format.
    configchecks::CheckOneOf(kRecord, "outputSamplingRate", &outputSamplingRate,
                             configchecks::kMpegSamplingRates, kDefaultOutputSamplingRate, notes);
    // MP3 bit rates end at 320 kbit/s.
    CheckRange(kRecord, "encoderBitRate", &encoderBitRate, 1, 320, kDefaultEncoderBitRate, notes);
}

PackableObject* CCoreRecorderConfig::CreateNew() { return new CCoreRecorderConfig(); }

std::vector<std::string> CCoreRecorderConfig::TakeLoadNotes() {
    std::vector<std::string> out;
    // The swap leaves the member empty, so a second call gives no notes until another load.
    out.swap(loadNotes_);
    return out;
}

// Works on plain pairs of location and channel count, so it needs no recorder objects. Exactly
// kMaxRecorders recorders or kMaxChannelsPerRecorder channels still pass. The first excess found
// ends the check, and why may be null.
bool CCoreRecorderConfig::CountsWithinLimits(const std::vector<std::pair<std::string, int>>& recorders,
                                             std::string* why) {
    if (recorders.size() > static_cast<size_t>(kMaxRecorders)) {
        if (why != nullptr)
            *why = plat::Format("the configuration holds %zu recorders; at most %d are allowed", recorders.size(),
                                kMaxRecorders);
        return false;
    }
    for (const auto& [location, channels] : recorders) {
        if (channels > kMaxChannelsPerRecorder) {
            if (why != nullptr)
                *why = plat::Format("recorder \"%s\" has %d channels; at most %d are allowed", location.c_str(),
                                    channels, kMaxChannelsPerRecorder);
            return false;
        }
    }
    return true;
}

bool CCoreRecorderConfig::WithinLimits(std::string* why) {
    std::vector<std::pair<std::string, int>> counts;
    for (int i = 0; i < recorders_.GetCount(); ++i) {
        // An empty slot is left out and does not count towards the recorder limit.
        if (CRecorderConfig* r = GetVirtualRecorderConfiguration(i)) counts.emplace_back(r->Location, r->GetChannelCount());
    }
    return CountsWithinLimits(counts, why);
}

bool CCoreRecorderConfig::LocationTaken(const std::string& name) {
    // The comparison is exact, so names that differ only in letter case count as different.
    return GetVirtualRecorderConfiguration(name) != nullptr;
}

bool CCoreRecorderConfig::PortTaken(int32_t port) {
    for (int i = 0; i < recorders_.GetCount(); ++i) {
        CRecorderConfig* r = GetVirtualRecorderConfiguration(i);
        if (r != nullptr && r->ConnectionPort == port) return true;
    }
    return false;
}

// Adds a recorder, replacing a taken or unsafe name and a taken port. With MachineName "PC1" and a
// taken location, it tries PC1_000, then PC1_001 and so on. An empty location is kept as long as
// no other recorder has an empty one.
bool CCoreRecorderConfig::AddVirtualRecorderConfiguration(CRecorderConfig* c) {
    CHECK_POINTER(c, false);
    std::string location = c->Location;
    // An unsafe name is renamed like a taken one: it would otherwise reach
    // folder and file names.
    if (LocationTaken(location) || (!location.empty() && !IsSafeNameComponent(location))) {
        bool found = false;
        for (int k = 0; k < kNameAttempts && !found; ++k) {
            location = plat::Format("%s_%.3d", MachineName.c_str(), k);
            // The machine name is part of each candidate, so if it is unsafe itself the attempts
            // run out and the add fails.
            found = !LocationTaken(location) && IsSafeNameComponent(location);
        }
        if (!found) return false;
    }
    int32_t port = c->ConnectionPort;
    // If 19800 and 19801 are in use, a recorder whose port is taken gets 19802; a free port is
    // kept.
    if (PortTaken(port)) {
        bool found = false;
        for (int k = 0; k < kPortAttempts && !found; ++k) {
            port = kFirstRecorderPort + k;
            found = !PortTaken(port);
        }
        if (!found) return false;
    }
    // Name and port are set only once both are settled, so a failed add leaves the caller's object
    // unchanged and outside the collection.
    c->Location = location;
    c->ConnectionPort = port;
    recorders_.Add(c);
    return true;
}

CRecorderConfig* CCoreRecorderConfig::GetVirtualRecorderConfiguration(int index) {
    textrecord::RefuseNegativeIndex(index, "CCoreRecorderConfig::GetVirtualRecorderConfiguration");
    // The cast relies on the collection holding only CRecorderConfig objects, which the add method
    // and the prototype in Read ensure. The result can be null, and the loops here test for it.
    return static_cast<CRecorderConfig*>(recorders_.GetAt(index));
}

// Searches in list order and gives the first recorder whose location matches, or null;
// LocationTaken rests on that null.
CRecorderConfig* CCoreRecorderConfig::GetVirtualRecorderConfiguration(const std::string& name) {
    for (int i = 0; i < recorders_.GetCount(); ++i) {
        CRecorderConfig* r = GetVirtualRecorderConfiguration(i);
        if (r != nullptr && r->Location == name) return r;
    }
    return nullptr;
}
