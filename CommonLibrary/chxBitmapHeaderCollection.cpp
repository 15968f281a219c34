/*
 * Stores bitmap headers, either as a list without repeats through AddBIH or singly in a
 * BitmapHeader, and moves them in and out of an ObjectPacker. Both classes go through WriteHeader
 * and ReadHeader, which settle the field names and their order and take the packer call as a
 * callable, so the list uses int fields and BitmapHeader long ones. The list puts its count ahead
 * of the headers, and reading relies on that count to know how many to take.
 */
#include "CommonLibrary/chxBitmapHeaderCollection.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/TextRecord.h"
#include "CommonLibrary/serialization/ObjectPacker.h"

namespace {

// The eleven fields in their stored order, read through get; a missing one
// leaves its field. The two 16-bit ones keep the low 16 bits of what was read.
template <typename Getter>
bool ReadHeader(Getter get, BITMAPINFOHEADER* h) {
    bool all = true;
    // The cast to the field's own type undoes the one in WriteHeader: a biSizeImage of 3000000000
    // is stored as -1294967296 and comes back as 3000000000.
    auto read = [&](const char* name, auto* field) {
        int32_t v = 0;
        if (get(name, &v)) {
            *field = static_cast<std::remove_reference_t<decltype(*field)>>(v);
        } else {
            all = false;
        }
    };
    // Every field is asked for even after one was missing, so the fields that are present still
    // get filled.
    read("biSize", &h->biSize);
    read("biWidth", &h->biWidth);
    read("biHeight", &h->biHeight);
    read("biPlanes", &h->biPlanes);
    read("biBitCount", &h->biBitCount);
    read("biCompression", &h->biCompression);
    read("biSizeImage", &h->biSizeImage);
    read("biXPelsPerMeter", &h->biXPelsPerMeter);
    read("biYPelsPerMeter", &h->biYPelsPerMeter);
    read("biClrUsed", &h->biClrUsed);
    read("biClrImportant", &h->biClrImportant);
    return all;
}

// Must use the same names as ReadHeader, since a field written under another name would make every
// read report failure.
template <typename Putter>
void WriteHeader(Putter put, const BITMAPINFOHEADER& h) {
    put("biSize", static_cast<int32_t>(h.biSize));
    put("biWidth", h.biWidth);
    put("biHeight", h.biHeight);
    put("biPlanes", static_cast<int32_t>(h.biPlanes));
    put("biBitCount", static_cast<int32_t>(h.biBitCount));
    put("biCompression", static_cast<int32_t>(h.biCompression));
    put("biSizeImage", static_cast<int32_t>(h.biSizeImage));
    put("biXPelsPerMeter", h.biXPelsPerMeter);
    put("biYPelsPerMeter", h.biYPelsPerMeter);
    put("biClrUsed", static_cast<int32_t>(h.biClrUsed));
    put("biClrImportant", static_cast<int32_t>(h.biClrImportant));
}

}  // namespace

chxBitmapHeaderCollection::chxBitmapHeaderCollection(char separator)
    : PackableObject("chxBitmapHeaderCollection"), separator_(separator) {}

// Returns nothing, so a bad packer shows up only as the printed report and no field is written.
void chxBitmapHeaderCollection::PackBitmapInfoHeader(ObjectPacker* packer,
                                                     const BITMAPINFOHEADER& header) {
    CHECK_POINTER(packer);
    WriteHeader([packer](const char* n, int32_t v) { packer->PutInt(n, v); }, header);
}

bool chxBitmapHeaderCollection::UnpackBitmapInfoHeader(ObjectPacker* packer,
                                                       BITMAPINFOHEADER* header) {
    CHECK_POINTER(packer, false);
    CHECK_POINTER(header, false);
    return ReadHeader([packer](const char* n, int32_t* v) { return packer->GetInt(n, v); }, header);
}

bool chxBitmapHeaderCollection::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    packer->PutInt("count", static_cast<int32_t>(headers_.size()));
    for (const BITMAPINFOHEADER& h : headers_) PackBitmapInfoHeader(packer, h);
    return true;
}

// A caller that wants to replace the list has to call RemoveAll first.
bool chxBitmapHeaderCollection::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    int32_t count = 0;
    const bool found = packer->GetInt("count", &count);
    if (count <= 0) return found;
    for (int32_t i = 0; i < count; ++i) {
        BITMAPINFOHEADER h;
        // With a count of 3 and a second header that lacks a field, the list grows by one and the
        // result is false.
        if (!UnpackBitmapInfoHeader(packer, &h)) return false;
        headers_.push_back(h);
    }
    return true;
}

// The caller owns the new list, which has the default separator and not the one of this object.
PackableObject* chxBitmapHeaderCollection::CreateNew() { return new chxBitmapHeaderCollection(); }

bool chxBitmapHeaderCollection::AddBIH(const BITMAPINFOHEADER& header) {
    if (std::find(headers_.begin(), headers_.end(), header) != headers_.end()) return false;
    headers_.push_back(header);
    return true;
}

// The pointer leads into the vector, so adding a header or emptying the list can leave it
// dangling; CopyBIH gives a copy that lasts.
const BITMAPINFOHEADER* chxBitmapHeaderCollection::GetBIH(int index) const {
    // Has to come before the cast to size_t below, which would turn -1 into a huge index.
    textrecord::RefuseNegativeIndex(index, "chxBitmapHeaderCollection::GetBIH");
    if (index >= GetCount()) return nullptr;
    return &headers_[static_cast<size_t>(index)];
}

BITMAPINFOHEADER* chxBitmapHeaderCollection::GetBIH(int index) {
    // as_const picks the const overload; without it this method would call itself without end.
    return const_cast<BITMAPINFOHEADER*>(std::as_const(*this).GetBIH(index));
}

bool chxBitmapHeaderCollection::CopyBIH(int index, BITMAPINFOHEADER* out) const {
    CHECK_POINTER(out, false);
    *out = BITMAPINFOHEADER{};
    // The output is already zeroed here, so it holds no old values even when a negative index
    // throws.
    const BITMAPINFOHEADER* h = GetBIH(index);
    if (h == nullptr) return false;
    *out = *h;
    return true;
}

void chxBitmapHeaderCollection::Clone(const chxBitmapHeaderCollection& other) {
    if (&other == this) return;
    // AddBIH does the duplicate test: a list of A, B that clones B, C ends as A, B, C.
    for (const BITMAPINFOHEADER& h : other.headers_) AddBIH(h);
}

BitmapHeader::BitmapHeader() : PackableObject("BitmapHeader") {}

BitmapHeader::BitmapHeader(const BITMAPINFOHEADER& header)
    : PackableObject("BitmapHeader"), header_(header) {}

bool BitmapHeader::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    WriteHeader([packer](const char* n, int32_t v) { packer->PutLong(n, v); }, header_);
    return true;
}

// Reads with GetLong to match the PutLong in Serialize; the headers of the collection are int
// fields instead.
bool BitmapHeader::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    return ReadHeader([packer](const char* n, int32_t* v) { return packer->GetLong(n, v); },
                      &header_);
}

PackableObject* BitmapHeader::CreateNew() { return new BitmapHeader(); }
