// The text forms of the frame format list and the video device records.
#include <memory>

#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/TextHelpers.h"
#include "CommonLibrary/TextRecord.h"
#include "CommonLibrary/chxBitmapHeaderCollection.h"

using textrecord::FieldReader;
using textrecord::FieldWriter;

// Delegating first completes the members that FromSerialized relies on, separator_ among them.
chxBitmapHeaderCollection::chxBitmapHeaderCollection(const std::string& text, char separator)
    : chxBitmapHeaderCollection(separator) {
    FromSerialized(text);
}

// Writes the fields in alphabetical order of their names, not in struct order.
// BITMAPINFOHEADERFromSerialized reads them by position, so both lists must change together, and a
// new order would make existing texts load into the wrong fields.
std::string chxBitmapHeaderCollection::SerializeBITMAPINFOHEADER(const BITMAPINFOHEADER* header,
                                                                 unsigned char separator) {
    // A null header is written as all zeros, so the text still has every field.
    const BITMAPINFOHEADER h = header ? *header : BITMAPINFOHEADER{};
    FieldWriter w(separator);
    // The unsigned 32-bit fields are written as signed numbers: 0xFFFFFFFF goes out as -1, and the
    // cast on reading restores the same bits.
    w.Number(h.biBitCount)
        .Number(static_cast<int32_t>(h.biClrImportant))
        .Number(static_cast<int32_t>(h.biClrUsed))
        .Number(static_cast<int32_t>(h.biCompression))
        .Number(h.biHeight)
        .Number(h.biPlanes)
        .Number(static_cast<int32_t>(h.biSize))
        .Number(static_cast<int32_t>(h.biSizeImage))
        .Number(h.biWidth)
        .Number(h.biXPelsPerMeter)
        .Number(h.biYPelsPerMeter);
    return w.Terminated();
}

void chxBitmapHeaderCollection::BITMAPINFOHEADERFromSerialized(const std::string& text,
                                                               BITMAPINFOHEADER& header,
                                                               unsigned char separator) {
    const FieldReader r(text, separator);
    header.biBitCount = static_cast<uint16_t>(r.Number(0));
    header.biClrImportant = static_cast<uint32_t>(r.Number(1));
    header.biClrUsed = static_cast<uint32_t>(r.Number(2));
    header.biCompression = static_cast<uint32_t>(r.Number(3));
    header.biHeight = r.Number(4);
    header.biPlanes = static_cast<uint16_t>(r.Number(5));
    header.biSize = static_cast<uint32_t>(r.Number(6));
    header.biSizeImage = static_cast<uint32_t>(r.Number(7));
    header.biWidth = r.Number(8);
    header.biXPelsPerMeter = r.Number(9);
    header.biYPelsPerMeter = r.Number(10);
}

void chxBitmapHeaderCollection::FromSerialized(const std::string& text) {
    headers_.clear();
    for (const std::string& piece : textrecord::Split(text, static_cast<unsigned char>(separator_))) {
        // h needs no initial values, because the call below assigns every field.
        BITMAPINFOHEADER h;
        BITMAPINFOHEADERFromSerialized(piece, h, textrecord::kFormatFieldSeparator);
        headers_.push_back(h);
    }
}

// Two separators nest here: kFormatFieldSeparator within a header and separator_ between headers.
// They must differ, or FromSerialized would cut a header into pieces.
std::string chxBitmapHeaderCollection::Serialize() const {
    std::vector<std::string> texts;
    for (const BITMAPINFOHEADER& h : headers_)
        texts.push_back(SerializeBITMAPINFOHEADER(&h, textrecord::kFormatFieldSeparator));
    return textrecord::Join(texts, static_cast<unsigned char>(separator_));
}

chxVideoDeviceInfo::chxVideoDeviceInfo(const std::string& text, char separator)
    : chxVideoDeviceInfo(separator) {
    FromSerialized(text);
}

chxVideoDeviceInfo::chxVideoDeviceInfo(const chxVideoDeviceInfo* other, char separator)
    : chxVideoDeviceInfo(separator) {
    if (other != nullptr) Copy(*other);
}

// Mirrors Serialize: field 0 is the encoded description, and field 1 is taken raw because the
// format list does its own splitting. The format list text must therefore not contain this
// object's separator_.
void chxVideoDeviceInfo::FromSerialized(const std::string& text) {
    const FieldReader r(text, static_cast<unsigned char>(separator_));
    description_ = r.Text(0);
    formats_.FromSerialized(r.Raw(1));
}

std::string chxVideoDeviceInfo::Serialize() const {
    return textrecord::EncodeText(description_) + separator_ + formats_.Serialize();
}

chxVideoDeviceInfoCollection::chxVideoDeviceInfoCollection(char separator) : separator_(separator) {}

chxVideoDeviceInfoCollection::chxVideoDeviceInfoCollection(const std::string& text, char separator)
    : separator_(separator) {
    FromSerialized(text);
}

chxVideoDeviceInfoCollection::~chxVideoDeviceInfoCollection() { RemoveAllDevices(); }

// Stores a copy, so the caller keeps its own object. Null or an already held description gives
// false. The comparison here is case-sensitive while the lookup by description ignores case, so
// "Cam" and "CAM" can both be stored and the lookup returns the earlier one.
bool chxVideoDeviceInfoCollection::AddVideoCaptureDeviceInto(const chxVideoDeviceInfo* device) {
    if (device == nullptr) return false;
    for (const chxVideoDeviceInfo* d : devices_)
        if (d->GetDescription() == device->GetDescription()) return false;
    // The unique_ptr frees the copy if Copy throws; release then passes it to the list, whose
    // pointers RemoveAllDevices deletes.
    auto copy = std::make_unique<chxVideoDeviceInfo>(static_cast<char>(textrecord::kDescriptionSeparator));
    copy->Copy(*device);
    devices_.push_back(copy.release());
    return true;
}

chxVideoDeviceInfo* chxVideoDeviceInfoCollection::GetVideoCaptureDeviceInfo(int index) {
    // The count check below does not catch a negative index: -1 is less than any count and would
    // become a huge size_t. An index at or past the count gives null.
    textrecord::RefuseNegativeIndex(index, "chxVideoDeviceInfoCollection::GetVideoCaptureDeviceInfo");
    return index < GetVideoCaptureDeviceCount() ? devices_[static_cast<size_t>(index)] : nullptr;
}

chxVideoDeviceInfo* chxVideoDeviceInfoCollection::GetVideoCaptureDeviceInfo(const std::string& description) {
    for (chxVideoDeviceInfo* d : devices_)
        if (EqualsIgnoreCase(d->GetDescription(), description)) return d;
    return nullptr;
}

// The collection owns its devices, so pointers obtained from GetVideoCaptureDeviceInfo are invalid
// after this. Clearing the list keeps a later call, such as the destructor's, from deleting them
// again.
void chxVideoDeviceInfoCollection::RemoveAllDevices() {
    for (chxVideoDeviceInfo* d : devices_) delete d;
    devices_.clear();
}

// Appends to the devices already held, and does not compare descriptions as
// AddVideoCaptureDeviceInto does.
void chxVideoDeviceInfoCollection::FromSerialized(const std::string& text) {
    for (const std::string& piece : textrecord::Split(text, static_cast<unsigned char>(separator_)))
        devices_.push_back(new chxVideoDeviceInfo(piece, static_cast<char>(textrecord::kDescriptionSeparator)));
}

std::string chxVideoDeviceInfoCollection::Serialize() const {
    std::vector<std::string> texts;
    for (const chxVideoDeviceInfo* d : devices_) texts.push_back(d->Serialize());
    return textrecord::Join(texts, static_cast<unsigned char>(separator_));
}
