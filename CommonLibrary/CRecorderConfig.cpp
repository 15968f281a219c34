/*
 * Stores one virtual recorder's settings through an ObjectPacker and restores them, repairing bad
 * values on the way in. Serialize and Deserialize walk the same sequence: the plain fields, then
 * channels, schedules and the camera format, so a field added to one belongs at the same place in
 * the other. A read ends in CorrectInvalidValues, which works on the members just filled and
 * gathers its notes in loadNotes_. The caller learns of replaced values from TakeLoadNotes, not
 * from the result of Deserialize.
 */
#include "CommonLibrary/CRecorderConfig.h"

#include "CommonLibrary/ConfigChecks.h"
#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"
#include "CommonLibrary/serialization/ObjectPacker.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {
constexpr const char* kRecord = "CRecorderConfig";
}  // namespace

CRecorderConfig::CRecorderConfig()
    : PackableObject("CRecorderConfig"),
      AudioPath(plat::path::Join(plat::fs::HomeFolder(), "Recordings")),
      channels_("ChxVirtualChannelCollection") {}

// The record owns its channels and schedules, so a pointer got from GetChannel or GetSchedule must
// not be used once the record is gone.
CRecorderConfig::~CRecorderConfig() {
    channels_.DeleteAll();
    schedules_.RemoveAll();
}

bool CRecorderConfig::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutBool("ArchiverAutoStart", ArchiverAutoStart);
    packer->PutBool("CRC", CRC);
    packer->PutBool("EnableScheduler", EnableScheduler);
    packer->PutBool("EnableVideo", EnableVideo);
    // A running recorder may change this flag and Quality from its own threads; each load takes
    // one value, but the two are not read as a pair.
    packer->PutBool("EnableVideoRecorder", EnableVideoRecorder.load());
    packer->PutInt("AnnotatorPort", AnnotatorPort);
    packer->PutInt("ConnectionPort", ConnectionPort);
    packer->PutInt("FrameRate", FrameRate);
    packer->PutInt("InputFormatIndex", InputFormatIndex);
    packer->PutInt("MultiVideoFrameRate", MultiVideoFrameRate);
    packer->PutInt("NetCommanderPort", NetCommanderPort);
    packer->PutInt("OutputFormatIndex", OutputFormatIndex);
    packer->PutInt("PlayerPort", PlayerPort);
    packer->PutInt("VideoEncodingType", VideoEncodingType);
    packer->PutInt("MpegVersion", MpegVersion);
    packer->PutInt("Quality", Quality.load());
    packer->PutString("AnnotatorIP", AnnotatorIP);
    packer->PutString("ArchivePath", ArchivePath);
    packer->PutString("AudioPath", AudioPath);
    packer->PutString("Location", Location);
    packer->PutString("NetCommanderIP", NetCommanderIP);
    packer->PutString("PlayerIP", PlayerIP);
    packer->PutString("RecorderVersion", RecorderVersion);
    packer->PutString("SelectedVideoName", SelectedVideoName);
    packer->PutBool("enabledVOX", enabledVOX);
    packer->PutInt("dwDefaultAudioTriggerDuration", dwDefaultAudioTriggerDuration);
    // Stored twice from the same member; readers of the format expect both.
    packer->PutInt("dwDefaultPreRecordDuration", dwDefaultPreRecordDuration);
    packer->PutInt("dwDefaultPreRecordDuration", dwDefaultPreRecordDuration);
    packer->PutInt("lDefaultAudioOffLevel", lDefaultAudioOffLevel);
    packer->PutInt("lDefaultAudioOnLevel", lDefaultAudioOnLevel);
    channels_.Serialize(packer);
    schedules_.Serialize(packer);
    chxBitmapHeaderCollection::PackBitmapInfoHeader(packer, SelectedVideoFormat);
    return true;
}

bool CRecorderConfig::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->GetBool("ArchiverAutoStart", &ArchiverAutoStart);
    packer->GetBool("CRC", &CRC);
    packer->GetBool("EnableScheduler", &EnableScheduler);
    packer->GetBool("EnableVideo", &EnableVideo);
    // GetBool needs a plain bool to write to, so the atomic is read through a local. It is stored
    // only when GetBool reports success; otherwise the current value stays. Quality below follows
    // the same pattern.
    bool videoRecorder = EnableVideoRecorder.load();
    if (packer->GetBool("EnableVideoRecorder", &videoRecorder)) EnableVideoRecorder = videoRecorder;
    packer->GetInt("AnnotatorPort", &AnnotatorPort);
    packer->GetInt("ConnectionPort", &ConnectionPort);
    packer->GetInt("FrameRate", &FrameRate);
    packer->GetInt("InputFormatIndex", &InputFormatIndex);
    packer->GetInt("MultiVideoFrameRate", &MultiVideoFrameRate);
    packer->GetInt("NetCommanderPort", &NetCommanderPort);
    packer->GetInt("OutputFormatIndex", &OutputFormatIndex);
    packer->GetInt("PlayerPort", &PlayerPort);
    packer->GetInt("VideoEncodingType", &VideoEncodingType);
    packer->GetInt("MpegVersion", &MpegVersion);
    int32_t quality = Quality.load();
    if (packer->GetInt("Quality", &quality)) Quality = quality;
    packer->GetString("AnnotatorIP", &AnnotatorIP);
    packer->GetString("ArchivePath", &ArchivePath);
    packer->GetString("AudioPath", &AudioPath);
    packer->GetString("Location", &Location);
    packer->GetString("NetCommanderIP", &NetCommanderIP);
    packer->GetString("PlayerIP", &PlayerIP);
    packer->GetString("RecorderVersion", &RecorderVersion);
    packer->GetString("SelectedVideoName", &SelectedVideoName);
    packer->GetBool("enabledVOX", &enabledVOX);
    packer->GetInt("dwDefaultAudioTriggerDuration", &dwDefaultAudioTriggerDuration);
    // Both elements are consumed; a file whose two values differ keeps the
    // second, one with a single element keeps that one.
    packer->GetInt("dwDefaultPreRecordDuration", &dwDefaultPreRecordDuration);
    packer->GetInt("dwDefaultPreRecordDuration", &dwDefaultPreRecordDuration);
    packer->GetInt("lDefaultAudioOffLevel", &lDefaultAudioOffLevel);
    packer->GetInt("lDefaultAudioOnLevel", &lDefaultAudioOnLevel);
    // Tells the collection which type of item to read. It lives on the stack, so it is gone when
    // this method returns and is never one of the channels itself.
    ChxVirtualChannel prototype;
    channels_.DeserializeItems(&prototype, packer);
    schedules_.Deserialize(packer);
    chxBitmapHeaderCollection::UnpackBitmapInfoHeader(packer, &SelectedVideoFormat);
    // Has to come after all the reads, since it checks the channels as well as the plain fields.
    CorrectInvalidValues();
    return true;
}

void CRecorderConfig::CorrectInvalidValues() {
    using configchecks::CheckRange;
    using configchecks::kMaxPort;
    std::vector<std::string>* notes = &loadNotes_;
    // The lower bound is 1 for these three ports, so a stored 0 also falls back to the default:
    // ConnectionPort 0 becomes 19800.
    CheckRange(kRecord, "AnnotatorPort", &AnnotatorPort, 1, kMaxPort, kDefaultAnnotatorPort, notes);
    CheckRange(kRecord, "ConnectionPort", &ConnectionPort, 1, kMaxPort, kDefaultConnectionPort,
               notes);
    CheckRange(kRecord, "PlayerPort", &PlayerPort, 1, kMaxPort, kDefaultPlayerPort, notes);
    // 0 means no remote command client.
    CheckRange(kRecord, "NetCommanderPort", &NetCommanderPort, 0, kMaxPort, 0, notes);
    // A rate outside 0 to 1000 becomes 0 and is not cut to the nearest bound: 1500 gives 0, not
    // 1000.
    CheckRange(kRecord, "FrameRate", &FrameRate, 0, 1000, 0, notes);
    CheckRange(kRecord, "MultiVideoFrameRate", &MultiVideoFrameRate, 0, 1000, 0, notes);
    // Checked in a local copy and then stored back in any case. A change made by another thread
    // between the load and the store would be overwritten, so reading belongs to the time before a
    // recorder runs on this record.
    int32_t quality = Quality.load();
    CheckRange(kRecord, "Quality", &quality, 0, 100, 3, notes);
    Quality = quality;
    // With INT32_MAX as the upper bound only negative values can fail: -5 becomes 30 here and 100
    // for the pre-record duration below.
    CheckRange(kRecord, "dwDefaultAudioTriggerDuration", &dwDefaultAudioTriggerDuration, 0,
               INT32_MAX, 30, notes);
    CheckRange(kRecord, "dwDefaultPreRecordDuration", &dwDefaultPreRecordDuration, 0, INT32_MAX,
               100, notes);
    configchecks::CheckName(kRecord, "Location", &Location, "", notes);
    for (int i = 0; i < channels_.GetCount(); ++i) {
        // The channels write to the same list, so their notes come out through this record's
        // TakeLoadNotes together with its own.
        if (ChxVirtualChannel* c = GetChannel(i)) c->DropInvalidMaps(notes);
    }
}

// Gives a record with default settings, not a copy of this one; the caller receives a newly
// allocated object.
PackableObject* CRecorderConfig::CreateNew() { return new CRecorderConfig(); }

// The unchecked cast relies on channels_ holding nothing but ChxVirtualChannel objects, which
// AddChannel's parameter type and the prototype in Deserialize provide for. The collection keeps
// ownership, so the pointer ends with RemoveChannel or RemoveAllChannels.
ChxVirtualChannel* CRecorderConfig::GetChannel(int index) {
    return static_cast<ChxVirtualChannel*>(channels_.GetAt(index));
}

// Swapping with an empty list hands the notes over without copying them, so a second call returns
// nothing until another read adds some.
std::vector<std::string> CRecorderConfig::TakeLoadNotes() {
    std::vector<std::string> out;
    out.swap(loadNotes_);
    return out;
}
