// The text forms of the virtual recorder configuration, its channels and its
// schedules.
#include <algorithm>
#include <memory>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/TextRecord.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"
#include "CommonLibrary/chxSchedule.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

using textrecord::FieldReader;
using textrecord::FieldWriter;

// ---- channel ----

ChxVirtualChannel::ChxVirtualChannel(const std::string& text) : ChxVirtualChannel() { FromSerialized(text); }

// Delegating to the default constructor first leaves a valid default channel when other is null.
ChxVirtualChannel::ChxVirtualChannel(const ChxVirtualChannel* other) : ChxVirtualChannel() { Copy(other); }

// Replaces the channel's contents: the old inputs are cleared first because AddMap adds to what is
// there. Field 0 is the index, with -1 to fall back on, field 1 the description and field 2 the
// list of inputs.
void ChxVirtualChannel::FromSerialized(const std::string& text) {
    channelMap.clear();
    const FieldReader r(text, textrecord::kDescriptionSeparator);
    channelIndex = r.Number(0, -1);
    description = r.Text(1);
    // The check keeps an empty list away from Split, so a channel without inputs gets none mapped.
    if (!r.Raw(2).empty())
        for (const std::string& input : textrecord::Split(r.Raw(2), textrecord::kDeviceSeparator))
            AddMap(textrecord::ReadNumber(input));
}

// Three fields, in the order FromSerialized reads them. The inputs use a separator of their own,
// so that the whole list fits into one field.
std::string ChxVirtualChannel::Serialize() const {
    std::vector<std::string> inputs;
    for (int32_t input : channelMap) inputs.push_back(textrecord::Number(input));
    FieldWriter w(textrecord::kDescriptionSeparator);
    w.Number(channelIndex).Text(description).Raw(textrecord::Join(inputs, textrecord::kDeviceSeparator));
    return w.Joined();
}

// Copies by way of the text form, so only what Serialize writes and FromSerialized reads is
// carried over. A new member has to be added to both.
void ChxVirtualChannel::Copy(const ChxVirtualChannel* other) {
    if (other != nullptr && other != this) FromSerialized(other->Serialize());
}

// The order of the inputs does not matter: 1,2 and 2,1 count as the same. The size check is needed
// because the search runs in one direction only; without it, 1,2,3 compared with 1,2 would pass as
// equal.
bool ChxVirtualChannel::IsDifferent(const ChxVirtualChannel* other) const {
    if (other == nullptr) return true;
    if (channelIndex != other->channelIndex || description != other->description) return true;
    if (channelMap.size() != other->channelMap.size()) return true;
    return std::any_of(other->channelMap.begin(), other->channelMap.end(),
                       [this](int32_t input) { return !HasMappped(input); });
}

// Removes each occurrence of the input; one that is not mapped changes nothing.
void ChxVirtualChannel::RemoveMap(int32_t input) {
    channelMap.erase(std::remove(channelMap.begin(), channelMap.end(), input), channelMap.end());
}

// ---- schedules ----

chxSchedule::chxSchedule(const std::string& text) : chxSchedule() { FromSerialized(text); }

void chxSchedule::FromSerialized(const std::string& text) {
    const FieldReader r(text, textrecord::kBar);
    // The position in this table is the field number in the text, from 0 for type to 10 for year.
    // It must stay in step with the list in Serialize, or saved schedules would be read into the
    // wrong members.
    int32_t* fields[] = {&type,          &dayOfWeek,      &startTimeHour,  &startTimeMinute,
                         &startTimeSecond, &stopTimeHour, &stopTimeMinute, &stopTimeSecond,
                         &month,         &day,            &year};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = r.Number(i);
}

std::string chxSchedule::Serialize() const {
    FieldWriter w(textrecord::kBar);
    for (int32_t v : {type, dayOfWeek, startTimeHour, startTimeMinute, startTimeSecond, stopTimeHour,
                      stopTimeMinute, stopTimeSecond, month, day, year})
        w.Number(v);
    return w.Joined();
}

// Adds a copy made through the text form, so the caller keeps its own schedule and may destroy it
// afterwards.
void chxScheduleCollection::AddSchedule(const chxSchedule* schedule) {
    if (schedule != nullptr) Add(new chxSchedule(schedule->Serialize()));
}

// The negative check comes first because the index is cast to size_t below. An index past the end
// is ignored.
void chxScheduleCollection::RemoveSchedule(int index) {
    textrecord::RefuseNegativeIndex(index, "chxScheduleCollection::RemoveSchedule");
    if (index >= GetCount()) return;
    // The collection holds plain pointers and erase drops only the pointer, so the object is
    // deleted first.
    delete schedules_[static_cast<size_t>(index)];
    schedules_.erase(schedules_.begin() + index);
}

// Replaces the schedules already held instead of adding to them.
void chxScheduleCollection::FromSerialized(const std::string& text) {
    RemoveAll();
    for (const std::string& piece : textrecord::Split(text, textrecord::kListSeparator))
        Add(new chxSchedule(piece));
}

std::string chxScheduleCollection::Serialize() const {
    std::vector<std::string> texts;
    for (const chxSchedule* s : schedules_) texts.push_back(s->Serialize());
    return textrecord::Join(texts, textrecord::kListSeparator);
}

// ---- recorder configuration ----

namespace {
// For a home folder /home/user this gives /home/user/Recordings. It serves as the fallback for
// AudioPath, and with Prelog below it for PrelogPath.
std::string DefaultRecordingsFolder() { return plat::path::Join(plat::fs::HomeFolder(), "Recordings"); }
}  // namespace

CRecorderConfig::CRecorderConfig(const std::string& text) : CRecorderConfig() { Copy(text); }

CRecorderConfig::CRecorderConfig(const CRecorderConfig* other) : CRecorderConfig() { Copy(other); }

// Writes 47 fields, numbered 0 to 46, without names. Copy reads them back by number, so the order
// here is the file format: a field inserted in the middle would shift those after it, while one
// added at the end leaves the existing numbers alone.
std::string CRecorderConfig::Serialize() const {
    std::vector<std::string> channels;
    // The casts are there because this method is const while the collection is used through
    // non-const calls. Null entries are skipped. The cast to ChxVirtualChannel relies on the
    // collection holding nothing else, which AddChannel and AddChannelCopy keep to.
    for (int i = 0; i < const_cast<PackableObjectCollection&>(channels_).GetCount(); ++i)
        if (auto* c = static_cast<ChxVirtualChannel*>(const_cast<PackableObjectCollection&>(channels_).GetAt(i)))
            channels.push_back(c->Serialize());
    FieldWriter w(textrecord::kFieldSeparator);
    w.Text(Location).Text(AudioPath).Text(RecorderText1).Text(PrelogPath).Text(ArchivePath);
    w.Number(InputFormatIndex).Number(RecorderNumber1).Number(RecorderNumber2).Number(ConnectionPort);
    w.Number(RecorderNumber3).Number(RecorderNumber4).Number(OutputFormatIndex).Text(RecorderText2);
    w.Flag(ArchiverAutoStart).Text(RecorderVersion).Number(RecorderNumber5);
    // Field 16 holds the whole channel list. The list, channel and input separators have to differ
    // from the field separator, or the fields after it would be miscounted.
    w.Raw(textrecord::Join(channels, textrecord::kListSeparator));
    w.Number(MpegVersion).Number(Quality.load()).Flag(CRC).Number(RecorderNumber6);
    w.Number(dwDefaultAudioTriggerDuration).Number(dwDefaultPreRecordDuration).Flag(RecorderFlag);
    w.Flag(enabledVOX).Text(PlayerIP).Text(AnnotatorIP).Number(lDefaultAudioOnLevel);
    w.Number(lDefaultAudioOffLevel).Number(AnnotatorPort).Number(PlayerPort).Number(RecorderNumber7);
    w.Number(RecorderNumber8).Number(RecorderNumber9).Text(RecorderText3).Number(RecorderNumber10);
    w.Text(RecorderText4).Flag(EnableVideo).Flag(EnableVideoRecorder.load()).Text(SelectedVideoName);
    w.Number(FrameRate);
    // The video format is packed into the single field 41 with its own separator.
    w.Raw(chxBitmapHeaderCollection::SerializeBITMAPINFOHEADER(&SelectedVideoFormat,
                                                               textrecord::kFormatFieldSeparator));
    w.Number(VideoEncodingType).Number(NetCommanderPort).Text(NetCommanderIP);
    w.Raw(schedules_.Serialize());
    w.Flag(EnableScheduler);
    return w.Joined();
}

// Reads the fields by the numbers that follow from the order in Serialize. The second argument of
// a read is the value to fall back on, for example 20 for FrameRate or the recordings folder for
// AudioPath.
void CRecorderConfig::Copy(const std::string& text) {
    // AddChannel below appends, so without this a second Copy into the same object would double
    // the channels.
    RemoveAllChannels();
    const FieldReader r(text, textrecord::kFieldSeparator);
    const std::string recordings = DefaultRecordingsFolder();
    Location = r.Text(0);
    AudioPath = r.Text(1, recordings);
    RecorderText1 = r.Text(2);
    PrelogPath = r.Text(3, plat::path::Join(recordings, "Prelog"));
    ArchivePath = r.Text(4);
    InputFormatIndex = r.Number(5, 0);
    RecorderNumber1 = r.Number(6, 100);
    RecorderNumber2 = r.Number(7, 2);
    ConnectionPort = r.Number(8, kDefaultConnectionPort);
    RecorderNumber3 = r.Number(9, 31000);
    RecorderNumber4 = r.Number(10, 44100);
    OutputFormatIndex = r.Number(11, 0);
    RecorderText2 = r.Text(12);
    ArchiverAutoStart = r.Flag(13, false);
    RecorderVersion = r.Text(14);
    RecorderNumber5 = r.Number(15, 4);
    const std::string channelText = r.Raw(16);
    MpegVersion = r.Number(17, 1);
    Quality = r.Number(18, 3);
    CRC = r.Flag(19, false);
    RecorderNumber6 = r.Number(20, 10);
    dwDefaultAudioTriggerDuration = r.Number(21, 30);
    dwDefaultPreRecordDuration = r.Number(22, 100);
    RecorderFlag = r.Flag(23, false);
    enabledVOX = r.Flag(24, false);
    PlayerIP = r.Text(25);
    AnnotatorIP = r.Text(26);
    lDefaultAudioOnLevel = r.Number(27, -55);
    lDefaultAudioOffLevel = r.Number(28, -65);
    AnnotatorPort = r.Number(29, kDefaultAnnotatorPort);
    PlayerPort = r.Number(30, kDefaultPlayerPort);
    RecorderNumber7 = r.Number(31, 37000);
    RecorderNumber8 = r.Number(32, 38000);
    RecorderNumber9 = r.Number(33, 15);
    RecorderText3 = r.Text(34);
    RecorderNumber10 = r.Number(35, 11800);
    RecorderText4 = r.Text(36);
    EnableVideo = r.Flag(37, false);
    EnableVideoRecorder = r.Flag(38, false);
    SelectedVideoName = r.Text(39);
    FrameRate = r.Number(40, 20);
    chxBitmapHeaderCollection::BITMAPINFOHEADERFromSerialized(r.Raw(41), SelectedVideoFormat,
                                                              textrecord::kFormatFieldSeparator);
    VideoEncodingType = r.Number(42, 1);
    NetCommanderPort = r.Number(43, 9503);
    NetCommanderIP = r.Text(44);
    const std::string scheduleText = r.Raw(45);
    EnableScheduler = r.Flag(46, false);

    // A text that ends before field 16 has no channel list, and the configuration is then left
    // without channels.
    if (r.Has(16))
        for (const std::string& piece : textrecord::Split(channelText, textrecord::kListSeparator))
            AddChannel(piece);
    // Makes the path end in a separator, so a file name can be appended directly: /data/audio
    // becomes /data/audio/. A path that already ends in either kind of slash is unchanged, so
    // repeated copies add nothing.
    if (AudioPath.empty() || (AudioPath.back() != '/' && AudioPath.back() != '\\')) AudioPath += '/';
    if (!scheduleText.empty()) schedules_.FromSerialized(scheduleText);
}

// The text of other is complete before this object is changed. Null or the object itself leaves
// everything as it is.
void CRecorderConfig::Copy(const CRecorderConfig* other) {
    if (other != nullptr && other != this) Copy(other->Serialize());
}

// Compares the text forms, so each serialized setting counts, and so does order. Two channels with
// inputs 1,2 and 2,1 differ here, although ChxVirtualChannel::IsDifferent treats them as the same.
bool CRecorderConfig::IsDifferent(const CRecorderConfig* other) const {
    return other == nullptr || Serialize() != other->Serialize();
}

void CRecorderConfig::AddChannel(const std::string& text) { channels_.Add(new ChxVirtualChannel(text)); }

// Adds a new channel built from the given one, which stays with the caller; null is ignored.
void CRecorderConfig::AddChannelCopy(const ChxVirtualChannel* channel) {
    if (channel != nullptr) channels_.Add(new ChxVirtualChannel(channel));
}

// The parsed schedule lives only until this method returns, which is why AddSchedule has to store
// a copy of it.
void CRecorderConfig::AddSchedule(const std::string& text) {
    const chxSchedule schedule(text);
    schedules_.AddSchedule(&schedule);
}
