#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/DeviceStructs.h"
#include "CommonLibrary/chxSchedule.h"
#include "CommonLibrary/serialization/PackableObject.h"
#include "CommonLibrary/serialization/PackableObjectCollection.h"

// The settings of one virtual recorder (one recording location): ports and
// addresses of its peers, paths, voice activation, its virtual channels, its
// schedules and the camera format it asks for. A running virtual recorder
// keeps a pointer to its record and, from its own threads, changes only
// Quality and EnableVideoRecorder (hence atomics); everything else is changed
// on the user-interface thread while no recorder is built on the record.
class CRecorderConfig : public PackableObject {
public:
    static constexpr int32_t kDefaultAnnotatorPort = 19900;
    static constexpr int32_t kDefaultConnectionPort = 19800;
    static constexpr int32_t kDefaultPlayerPort = 19700;

    CRecorderConfig();
    ~CRecorderConfig() override;
    CRecorderConfig(const CRecorderConfig&) = delete;
    CRecorderConfig& operator=(const CRecorderConfig&) = delete;

    // The fields in their fixed order, "dwDefaultPreRecordDuration" twice, the
    // channels as a nested collection, the schedules ("count" and their
    // fields) and the eleven camera format fields, all in this packer.
    bool Serialize(ObjectPacker* packer) override;
    // Reads the same order. Values that would break the recorder are replaced
    // by their defaults (see TakeLoadNotes). Always true.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // The text form: 47 fields joined by 0x81 (channels joined by 0x85, the
    // camera format's eleven values each followed by 0x89, schedules joined
    // by 0x85). Reading takes the defaults rule: from the first missing field
    // on, each member takes its text-form default (reading the empty text
    // gives them all). Reading always replaces the channels, keeps the
    // schedules when the schedule field is empty, and leaves AudioPath
    // ending in a folder separator. Members the text form does not carry
    // (MultiVideoFrameRate) keep their values.
    explicit CRecorderConfig(const std::string& text);
    explicit CRecorderConfig(const CRecorderConfig* other);
    std::string Serialize() const;
    void Copy(const std::string& text);
    void Copy(const CRecorderConfig* other);
    // The two text forms differ (exactly, letter case included).
    bool IsDifferent(const CRecorderConfig* other) const;
    // Appends a channel read from the text, or a copy made through the
    // channel's text form (the caller keeps its object).
    void AddChannel(const std::string& text);
    void AddChannelCopy(const ChxVirtualChannel* channel);
    // Copies through the schedule's text form.
    void AddSchedule(const chxSchedule* schedule) { schedules_.AddSchedule(schedule); }
    void AddSchedule(const std::string& text);
    chxSchedule* GetSchedule(int index) { return schedules_.GetAt(index); }
    int GetScheduleCount() const { return schedules_.GetCount(); }
    void RemoveSchedule(int index) { schedules_.RemoveSchedule(index); }
    void RemoveAllSchedules() { schedules_.RemoveAll(); }

    int GetChannelCount() { return channels_.GetCount(); }
    ChxVirtualChannel* GetChannel(int index);
    // Takes ownership.
    void AddChannel(ChxVirtualChannel* channel) { channels_.Add(channel); }
    void RemoveChannel(int index) { channels_.DeleteAt(index); }
    void RemoveAllChannels() { channels_.DeleteAll(); }
    chxScheduleCollection* GetSchedules() { return &schedules_; }

    // The log lines of the values the last read replaced; the list is emptied.
    std::vector<std::string> TakeLoadNotes();

    bool ArchiverAutoStart = false;
    bool CRC = false;
    bool EnableScheduler = false;
    bool EnableVideo = false;
    std::atomic<bool> EnableVideoRecorder{false};
    int32_t AnnotatorPort = kDefaultAnnotatorPort;
    int32_t ConnectionPort = kDefaultConnectionPort;
    int32_t FrameRate = 0;
    int32_t InputFormatIndex = 0;
    int32_t MultiVideoFrameRate = 0;
    int32_t NetCommanderPort = 0;
    int32_t OutputFormatIndex = 0;
    int32_t PlayerPort = kDefaultPlayerPort;
    int32_t VideoEncodingType = 0;
    int32_t MpegVersion = 1;
    std::atomic<int32_t> Quality{3};
    std::string AnnotatorIP;
    std::string ArchivePath;
    // The recordings folder; "Recordings" in the user's home folder by default.
    std::string AudioPath;
    // The recording location's name; a safe name component or empty.
    std::string Location;
    std::string NetCommanderIP;
    std::string PlayerIP;
    std::string RecorderVersion;
    std::string SelectedVideoName;
    bool enabledVOX = false;
    int32_t dwDefaultAudioTriggerDuration = 30;
    int32_t dwDefaultPreRecordDuration = 100;
    int32_t lDefaultAudioOffLevel = -65;
    int32_t lDefaultAudioOnLevel = -55;
    BITMAPINFOHEADER SelectedVideoFormat;

    // Carried by the text form only; the recorder does not use them.
    std::string PrelogPath;
    std::string RecorderText1, RecorderText2, RecorderText3, RecorderText4;
    int32_t RecorderNumber1 = 100, RecorderNumber2 = 2, RecorderNumber3 = 31000, RecorderNumber4 = 44100,
            RecorderNumber5 = 4, RecorderNumber6 = 10, RecorderNumber7 = 37000, RecorderNumber8 = 38000,
            RecorderNumber9 = 15, RecorderNumber10 = 11800;
    bool RecorderFlag = false;

private:
    void CorrectInvalidValues();

    PackableObjectCollection channels_;
    chxScheduleCollection schedules_;
    std::vector<std::string> loadNotes_;
};
