#pragma once
#include <string>
#include <vector>

#include "CommonLibrary/DeviceStructs.h"
#include "CommonLibrary/serialization/PackableObject.h"

class ObjectPacker;

// An ordered list of frame formats. It writes no element of its own: "count"
// and then the eleven named header fields of each format go straight into the
// owner's packer, so a packer that hands out equally named fields in order
// gives each header its own.
// Its text form: each format as its eleven fields in alphabetical order, each
// followed by 0x89, the formats joined by the list's separator byte.
class chxBitmapHeaderCollection : public PackableObject {
public:
    explicit chxBitmapHeaderCollection(char separator = '\x85');
    // Reads the text form.
    chxBitmapHeaderCollection(const std::string& text, char separator);
    ~chxBitmapHeaderCollection() override = default;

    bool Serialize(ObjectPacker* packer) override;
    // Appends the headers read (the list is not emptied, duplicates stay).
    // False at once when a header cannot be read whole (it is dropped, earlier
    // ones stay); with a count of 0 or less, whether "count" was found.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // The eleven fields "biSize" ... "biClrImportant" as ints; the two 16-bit
    // fields widen without sign and read back keeping their low 16 bits.
    static void PackBitmapInfoHeader(ObjectPacker* packer, const BITMAPINFOHEADER& header);
    // True only when all eleven were found; a missing one leaves its field.
    static bool UnpackBitmapInfoHeader(ObjectPacker* packer, BITMAPINFOHEADER* header);

    // One format's text: biBitCount, biClrImportant, biClrUsed, biCompression,
    // biHeight, biPlanes, biSize, biSizeImage, biWidth, biXPelsPerMeter,
    // biYPelsPerMeter in decimal, each followed by separator (the two 16-bit
    // fields unsigned, the others as signed 32-bit numbers).
    static std::string SerializeBITMAPINFOHEADER(const BITMAPINFOHEADER* header, unsigned char separator);
    // Sets the eleven fields from such a text; a missing one becomes 0.
    static void BITMAPINFOHEADERFromSerialized(const std::string& text, BITMAPINFOHEADER& header,
                                               unsigned char separator);
    // Empties the list, then one format per piece of the text cut at the
    // list's separator (an empty piece gives an all-zero format).
    void FromSerialized(const std::string& text);
    std::string Serialize() const;

    // Appends a copy unless an equal header (all eleven fields) is stored.
    bool AddBIH(const BITMAPINFOHEADER& header);
    // Null at or past the end; a negative index raises std::invalid_argument.
    const BITMAPINFOHEADER* GetBIH(int index) const;
    BITMAPINFOHEADER* GetBIH(int index);
    // Zeroes *out, then copies the format at index into it; false at or past
    // the end; a negative index raises std::invalid_argument.
    bool CopyBIH(int index, BITMAPINFOHEADER* out) const;
    int GetCount() const { return static_cast<int>(headers_.size()); }
    void RemoveAll() { headers_.clear(); }
    // Adds the other's formats, in order, that this list lacks: the union.
    void Clone(const chxBitmapHeaderCollection& other);
    char GetSeparator() const { return separator_; }

private:
    std::vector<BITMAPINFOHEADER> headers_;
    char separator_;
};

// A packable holder of one header, written with long fields under the same
// eleven names.
class BitmapHeader : public PackableObject {
public:
    BitmapHeader();
    explicit BitmapHeader(const BITMAPINFOHEADER& header);

    bool Serialize(ObjectPacker* packer) override;
    // True only when all eleven fields were found.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    const BITMAPINFOHEADER& Get() const { return header_; }
    void Set(const BITMAPINFOHEADER& header) { header_ = header; }

    uint32_t GetSize() const { return header_.biSize; }
    int32_t GetWidth() const { return header_.biWidth; }
    int32_t GetHeight() const { return header_.biHeight; }
    uint16_t GetPlanes() const { return header_.biPlanes; }
    uint16_t GetBitCount() const { return header_.biBitCount; }
    uint32_t GetCompression() const { return header_.biCompression; }
    uint32_t GetSizeImage() const { return header_.biSizeImage; }
    int32_t GetXPelsPerMeter() const { return header_.biXPelsPerMeter; }
    int32_t GetYPelsPerMeter() const { return header_.biYPelsPerMeter; }
    uint32_t GetClrUsed() const { return header_.biClrUsed; }
    uint32_t GetClrImportant() const { return header_.biClrImportant; }

    void SetSize(uint32_t v) { header_.biSize = v; }
    void SetWidth(int32_t v) { header_.biWidth = v; }
    void SetHeight(int32_t v) { header_.biHeight = v; }
    void SetPlanes(uint16_t v) { header_.biPlanes = v; }
    void SetBitCount(uint16_t v) { header_.biBitCount = v; }
    void SetCompression(uint32_t v) { header_.biCompression = v; }
    void SetSizeImage(uint32_t v) { header_.biSizeImage = v; }
    void SetXPelsPerMeter(int32_t v) { header_.biXPelsPerMeter = v; }
    void SetYPelsPerMeter(int32_t v) { header_.biYPelsPerMeter = v; }
    void SetClrUsed(uint32_t v) { header_.biClrUsed = v; }
    void SetClrImportant(uint32_t v) { header_.biClrImportant = v; }

private:
    BITMAPINFOHEADER header_;
};
