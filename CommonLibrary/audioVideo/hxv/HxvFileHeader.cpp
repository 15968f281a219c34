/*
 * Reads and writes the XML text at the front of a video file, with the table that tells where each
 * value sits in a binary frame header. Reading collects the text up to its zero byte, checks the
 * zero word, parses, and then takes over values and table, noting in the valid flag what is
 * missing or out of range. The standard offsets and the usable-layout flag are derived, so code
 * that changes the table or the frame-header size must call indexFields afterwards.
 */
#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"

#include <tinyxml.h>

#include <locale>
#include <sstream>

#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"

namespace {
// Number texts are read as a standard input string stream reads them, in the
// C locale: leading blanks skipped, trailing text ignored.
template <typename T>
bool ParseNumber(const char* text, T* out) {
    // TinyXML gives null for a missing attribute or an element without text. On any failure the
    // output keeps its earlier value.
    if (!text) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    if (in.fail()) return false;
    *out = value;
    return true;
}

template <typename T>
std::string NumberText(T value) {
    std::ostringstream out;
    // Under a global locale that groups digits, 1920 could be written as "1,920", which would read
    // back as 1.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Clears the flag for a missing element but never sets it, so the caller can go on collecting the
// other values.
const TiXmlElement* ValueElement(const TiXmlElement* root, const char* name, bool* valid) {
    const TiXmlElement* element = root->FirstChildElement(name);
    if (!element) *valid = false;
    return element;
}

void AddTextElement(TiXmlElement* parent, const char* name, const std::string& text) {
    auto* element = new TiXmlElement(name);
    // LinkEndChild hands each node to its parent, which deletes it; nothing is freed here.
    element->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(element);
}
}  // namespace

HxvFileHeader::HxvFileHeader(uint32_t frameWidth, uint32_t frameHeight, uint32_t targetFrameRate,
                             double startTime, int64_t counterFrequency, std::string frameEncoding)
    : startTime(startTime),
      highResolutionCounterFrequency(counterFrequency),
      frameWidth(frameWidth),
      frameHeight(frameHeight),
      targetFrameRate(targetFrameRate),
      frameEncoding(std::move(frameEncoding)) {
    buildStandardTable();
}

HxvFileHeader& HxvFileHeader::operator=(const HxvFileHeader& other) {
    if (this != &other) {
        copyFromAnotherHeader(other);
        valid = other.valid;
    }
    return *this;
}

void HxvFileHeader::buildStandardTable() {
    fieldTable.clear();
    frameHeaderSize = 0;
    for (const auto& field : hxvfield::kStandardLayout) {
        FrameHeaderFieldInfo info;
        info.name = field.name;
        info.offset = field.offset;
        info.format = field.format;
        info.length = HxvFrameHeader::fieldLengthForFormat(info.format);
        info.complete = true;
        // Eight 4-byte fields and two 8-byte fields add up to 48.
        frameHeaderSize += info.length;
        fieldTable.emplace(info.name, info);
    }
    indexFields();
}

void HxvFileHeader::copyFromAnotherHeader(const HxvFileHeader& other) {
    if (this == &other) return;
    formatVersionMajor = other.formatVersionMajor;
    formatVersionMinor = other.formatVersionMinor;
    startTime = other.startTime;
    highResolutionCounterFrequency = other.highResolutionCounterFrequency;
    frameWidth = other.frameWidth;
    frameHeight = other.frameHeight;
    targetFrameRate = other.targetFrameRate;
    frameEncoding = other.frameEncoding;
    frameHeaderSize = other.frameHeaderSize;
    firstFrameOffset = other.firstFrameOffset;
    fieldTable = other.fieldTable;
    standardOffsets = other.standardOffsets;
    usableLayout = other.usableLayout;
}

uint32_t HxvFileHeader::getFieldOffset(const std::string& name) const {
    const auto it = fieldTable.find(name);
    // 0 is also the real offset of the start marker in the standard layout, so the result alone
    // cannot tell that a field is missing.
    return it == fieldTable.end() ? 0 : it->second.offset;
}

void HxvFileHeader::indexFields() {
    usableLayout = frameHeaderSize != 0 && frameHeaderSize <= kMaximumFrameHeaderSize;
    for (size_t i = 0; i < standardOffsets.size(); ++i) {
        const auto& field = hxvfield::kStandardLayout[i];
        standardOffsets[i] = getFieldOffset(field.name);
        // Summed in 64 bits, because an offset near 4294967295 would wrap in 32 and seem to fit.
        // In a 48-byte header a 4-byte field at 44 ends at 48 and fits; at 45 it does not.
        const uint64_t end = uint64_t{standardOffsets[i]} + HxvFrameHeader::fieldLengthForFormat(field.format);
        if (end > frameHeaderSize) usableLayout = false;
    }
}

bool HxvFileHeader::isFrameSizeInRange(int64_t width, int64_t height, int64_t frameRate) {
    if (width < 0 || height < 0 || frameRate < 0) return false;
    if (width > kMaximumFrameDimension || height > kMaximumFrameDimension || frameRate > kMaximumFrameRate)
        return false;
    // The limits above keep the 64-bit product from overflowing. 8192 by 8192 gives 268435456
    // bytes, exactly the limit, and passes; 65535 by 65535 is within the side limits but fails
    // here.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= kMaximumFrameBytes;
}

bool HxvFileHeader::readFromStream(std::istream& in) {
    valid = false;
    fieldTable.clear();
    // Whichever way reading ends, the index follows the table read.
    struct Reindex {
        HxvFileHeader* header;
        ~Reindex() { header->indexFields(); }
    } reindex{this};
    // An earlier read that ran past the end leaves the fail flag set, and seekg would then not
    // move.
    in.clear();
    in.seekg(0);

    std::string text;
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) return false;
        if (c == 0) break;
        // A text this long is no header: stop before reading a whole file.
        if (text.size() >= kMaximumTextBytes) return false;
        text.push_back(static_cast<char>(c));
    }

    // Starting from 0xFF makes a short read fail the zero test by itself: bytes that never arrived
    // stay non-zero.
    unsigned char word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    in.read(reinterpret_cast<char*>(word), sizeof word);
    // A text of 1000 bytes, its zero byte and the four-byte word put the first frame at 1005, the
    // same sum writeToStream uses.
    firstFrameOffset = static_cast<uint32_t>(text.size() + 1 + static_cast<size_t>(in.gcount()));
    if (word[0] != 0 || word[1] != 0 || word[2] != 0 || word[3] != 0) return false;

    // A text past the parser's bounds (depth, attributes) is refused before it runs.
    TiXmlDocument document;
    if (!xmlnesting::Parse(document, text, TIXML_ENCODING_UNKNOWN).empty()) return false;

    // True for now; the steps from here on can only clear it.
    valid = true;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root) {
        valid = false;
        return valid;
    }
    ParseNumber(root->Attribute("FormatVersionMinor"), &formatVersionMinor);
    ParseNumber(root->Attribute("FormatVersionMajor"), &formatVersionMajor);

    if (const auto* e = ValueElement(root, "Start_Time", &valid)) ParseNumber(e->GetText(), &startTime);
    if (const auto* e = ValueElement(root, "High_Resolution_Counter_Frequency", &valid))
        ParseNumber(e->GetText(), &highResolutionCounterFrequency);
    // A size or rate that is there but no number in range (past 32 bits,
    // text) makes the header invalid, as one out of range does below.
    if (const auto* e = ValueElement(root, "Frame_Width", &valid))
        if (!ParseNumber(e->GetText(), &frameWidth)) valid = false;
    if (const auto* e = ValueElement(root, "Frame_Height", &valid))
        if (!ParseNumber(e->GetText(), &frameHeight)) valid = false;
    if (const auto* e = ValueElement(root, "Target_Frame_Rate", &valid))
        if (!ParseNumber(e->GetText(), &targetFrameRate)) valid = false;
    if (const auto* e = ValueElement(root, "Frame_Encoding", &valid))
        if (e->GetText()) frameEncoding = e->GetText();

    uint64_t size = 0;
    const TiXmlElement* format = root->FirstChildElement("Frame_Header_Format");
    if (!format) {
        valid = false;
    } else {
        for (const TiXmlElement* f = format->FirstChildElement("Frame_Header_Field"); f;
             f = f->NextSiblingElement("Frame_Header_Field")) {
            FrameHeaderFieldInfo info;
            const char* name = f->Attribute("name");
            const char* fieldFormat = f->Attribute("format");
            const bool hasOffset = ParseNumber(f->Attribute("offset"), &info.offset);
            const bool hasLength = ParseNumber(f->Attribute("length"), &info.length);
            // An incomplete entry makes the header invalid but does not stop the reading: complete
            // entries after it still go into the table.
            if (!name || !fieldFormat || !hasOffset || !hasLength) {
                valid = false;
                continue;
            }
            info.name = name;
            info.format = fieldFormat;
            info.complete = true;
            size += info.length;
            fieldTable.emplace(info.name, info);  // a repeated name keeps the first entry
        }
    }
    // Clamped, not cut off: a sum of 4294967344 would shrink to 48 and look like the standard
    // header, while UINT32_MAX fails the size limit in indexFields.
    frameHeaderSize = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    // Needed here although the guard runs it again on return, because the next line already asks
    // for the result.
    indexFields();
    if (!hasUsableFrameLayout()) valid = false;
    if (!isFrameSizeInRange(frameWidth, frameHeight, targetFrameRate)) valid = false;
    return valid;
}

void HxvFileHeader::writeToStream(std::ostream& out) {
    TiXmlDocument document;
    auto* root = new TiXmlElement("HXV_Header");
    root->SetAttribute("FormatVersionMajor", NumberText(formatVersionMajor));
    root->SetAttribute("FormatVersionMinor", NumberText(formatVersionMinor));
    document.LinkEndChild(root);
    // Three decimals are kept, so a start time of 12.34567 reads back as 12.346.
    AddTextElement(root, "Start_Time", plat::Format("%0.3f", startTime));
    AddTextElement(root, "High_Resolution_Counter_Frequency", NumberText(highResolutionCounterFrequency));
    AddTextElement(root, "Frame_Width", NumberText(frameWidth));
    AddTextElement(root, "Frame_Height", NumberText(frameHeight));
    AddTextElement(root, "Target_Frame_Rate", NumberText(targetFrameRate));
    AddTextElement(root, "Frame_Encoding", frameEncoding);
    auto* format = new TiXmlElement("Frame_Header_Format");
    for (const auto& [name, info] : fieldTable) {
        auto* field = new TiXmlElement("Frame_Header_Field");
        field->SetAttribute("name", info.name);
        field->SetAttribute("offset", NumberText(info.offset));
        field->SetAttribute("length", NumberText(info.length));
        field->SetAttribute("format", info.format);
        format->LinkEndChild(field);
    }
    root->LinkEndChild(format);

    std::string text;
    text << document;
    // Five is the zero byte that ends the text plus the zero word. The offset counts from the
    // header's first byte, so it fits a header written at the start of the file.
    firstFrameOffset = static_cast<uint32_t>(text.size() + 5);
    const char zeros[5] = {0, 0, 0, 0, 0};
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.write(zeros, sizeof zeros);
}

// The outcome of the read is not put into the stream's state; ask isValid afterwards.
std::istream& operator>>(std::istream& in, HxvFileHeader& header) {
    header.readFromStream(in);
    return in;
}

// The header is not const because writing stores the first-frame offset in it.
std::ostream& operator<<(std::ostream& out, HxvFileHeader& header) {
    header.writeToStream(out);
    return out;
}
