// The text form of the machine-wide recorder configuration.
#include <tuple>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/TextRecord.h"

using textrecord::FieldReader;
using textrecord::FieldWriter;

CCoreRecorderConfig::CCoreRecorderConfig(const std::string& text) : CCoreRecorderConfig() { Copy(text); }

// Copy reads these fields by index (CoreText1 is 0, MachineName is 25), so a new field or another
// order must be made in both.
std::string CCoreRecorderConfig::Serialize() const {
    FieldWriter w(textrecord::kFieldSeparator);
    w.Text(CoreText1).Text(CoreText2).Number(CoreNumber1).Number(CoreNumber2).Number(CoreNumber3);
    w.Number(CoreNumber4).Number(SamplingRate).Number(BufferCount).Number(DiagnosticLevel);
    w.Number(SampleBlockSize).Text(CLSID).Text(Description).Text(PriorityClass).Text(WaveDevice);
    w.Text(CoreText3).Number(CoreNumber5).Number(InputFormatIndex).Number(ConnectionPort);
    w.Number(DriverStatus.load()).Number(CoreNumber6).Number(CoreNumber7).Number(CoreNumber8);
    w.Number(CoreNumber9).Number(SystemType).Flag(CoreFlag).Text(MachineName);
    std::vector<std::string> recorders;
    // The cast is there for GetAt; the collection is only read. Null entries are left out.
    for (int i = 0; i < GetVirtualRecorderConfigurationCount(); ++i)
        if (auto* r = static_cast<CRecorderConfig*>(const_cast<PackableObjectCollection&>(recorders_).GetAt(i)))
            recorders.push_back(r->Serialize());
    // Terminated closes field 25, which puts the video devices at field 26. Without recorders the
    // text ends in the separator, and Copy skips the empty part.
    return w.Terminated() + VideoDevices.Serialize() + static_cast<char>(textrecord::kRecorderSeparator) +
           textrecord::Join(recorders, textrecord::kRecorderSeparator);
}

// Replaces the fields, video devices and recorders rather than merging them. The reader's second
// arguments are fallbacks, so a text without field 6 gives a SamplingRate of 44100.
void CCoreRecorderConfig::Copy(const std::string& text) {
    std::vector<std::string> parts = textrecord::Split(text, textrecord::kRecorderSeparator);
    const std::string core = parts.empty() ? std::string() : parts.front();
    // With the core part removed, index 0 below is the first recorder.
    if (!parts.empty()) parts.erase(parts.begin());

    const FieldReader r(core, textrecord::kFieldSeparator);
    CoreText1 = r.Text(0);
    CoreText2 = r.Text(1);
    CoreNumber1 = r.Number(2, -1);
    CoreNumber2 = r.Number(3, -1);
    CoreNumber3 = static_cast<int16_t>(r.Number(4, 0));
    CoreNumber4 = r.Number(5, 100);
    SamplingRate = r.Number(6, 44100);
    BufferCount = r.Number(7, 20);
    DiagnosticLevel = r.Number(8, 3);
    SampleBlockSize = r.Number(9, 256);
    CLSID = r.Text(10);
    Description = r.Text(11);
    PriorityClass = r.Text(12, "NORMAL");
    WaveDevice = r.Text(13);
    CoreText3 = r.Text(14);
    CoreNumber5 = r.Number(15, -1);
    InputFormatIndex = r.Number(16, 4);
    ConnectionPort = r.Number(17, kDefaultConnectionPort);
    DriverStatus = r.Number(18, -1);
    CoreNumber6 = r.Number(19, 57600);
    CoreNumber7 = r.Number(20, 5760);
    CoreNumber8 = r.Number(21, 1);
    CoreNumber9 = r.Number(22, 882);
    SystemType = r.Number(23, 0);
    CoreFlag = r.Flag(24, false);
    MachineName = r.Text(25);

    VideoDevices.RemoveAllDevices();
    VideoDevices.FromSerialized(r.Raw(26));
    // The old recorders go here, so pointers to them must not be used after a Copy.
    RemoveAllVirtualRecorderConfigurations();
    // Uses the SystemType just read: three recorder parts are all taken for type 2 or 3, but only
    // the first for type 0.
    const size_t take = parts.empty() ? 0 : (SystemType == 2 || SystemType == 3) ? parts.size() : 1;
    for (size_t i = 0; i < take; ++i) {
        if (parts[i].empty()) continue;
        auto* recorder = new CRecorderConfig(parts[i]);
        // The collection owns a recorder it accepts; a refused one still belongs to this loop,
        // which deletes it and goes on.
        if (!AddVirtualRecorderConfiguration(recorder)) delete recorder;
    }
}

// Works through the text form, so the SystemType rule on recorder parts applies here too. Null and
// the object itself change nothing.
void CCoreRecorderConfig::Copy(const CCoreRecorderConfig* other) {
    if (other != nullptr && other != this) Copy(other->Serialize());
}

// Recorders are compared position by position, so the same ones in another order count as
// different. A null other is different too; the video devices are not compared.
bool CCoreRecorderConfig::IsDifferent(const CCoreRecorderConfig* other) const {
    if (other == nullptr) return true;
    auto fields = [](const CCoreRecorderConfig& c) {
        return std::make_tuple(c.CoreText1, c.CoreText2, c.CoreNumber1, c.CoreNumber2, c.CoreNumber3,
                               c.CoreNumber4, c.SamplingRate, c.BufferCount, c.DiagnosticLevel,
                               c.SampleBlockSize, c.CLSID, c.Description, c.PriorityClass, c.WaveDevice,
                               c.CoreText3, c.CoreNumber5, c.InputFormatIndex, c.ConnectionPort,
                               c.DriverStatus.load(), c.CoreNumber6, c.CoreNumber7, c.CoreNumber8,
                               c.CoreNumber9, c.SystemType, c.CoreFlag, c.MachineName);
    };
    if (fields(*this) != fields(*other)) return true;
    const int count = GetVirtualRecorderConfigurationCount();
    if (count != other->GetVirtualRecorderConfigurationCount()) return true;
    auto& mine = const_cast<PackableObjectCollection&>(recorders_);
    auto& theirs = const_cast<PackableObjectCollection&>(other->recorders_);
    for (int i = 0; i < count; ++i) {
        auto* a = static_cast<CRecorderConfig*>(mine.GetAt(i));
        auto* b = static_cast<CRecorderConfig*>(theirs.GetAt(i));
        // A null entry matches only another null; the recorders' own comparison runs only when
        // both exist.
        if (a == nullptr || b == nullptr ? a != b : a->IsDifferent(b)) return true;
    }
    return false;
}

// Adds a copy, so c stays the caller's; a refused copy is deleted here.
bool CCoreRecorderConfig::AddVirtualRecorderConfigurationCopy(const CRecorderConfig* c) {
    if (c == nullptr) return false;
    auto* copy = new CRecorderConfig(c);
    if (AddVirtualRecorderConfiguration(copy)) return true;
    delete copy;
    return false;
}

bool CCoreRecorderConfig::RemoveVirtualRecorerConfiguration(const std::string& name) {
    for (int i = 0; i < GetVirtualRecorderConfigurationCount(); ++i) {
        CRecorderConfig* r = GetVirtualRecorderConfiguration(i);
        if (r != nullptr && r->Location == name) {
            // Only the first match is removed, and returning at once avoids going on with
            // positions the removal has changed.
            recorders_.DeleteAt(i);
            return true;
        }
    }
    return false;
}
