#include "recorder/engine/video/HxvFileHeaderInfo.h"

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "platform/fmt/c_format.h"

namespace {
// The values of the template; the field table is the format's standard
// layout, written in layout order with single-quoted attributes.
std::string BuildTemplate() {
    std::string text =
        "<HXV_Header FormatVersionMajor='1' FormatVersionMinor='1'>"
        "<Start_Time>$START_TIME</Start_Time>"
        "<High_Resolution_Counter_Frequency>$FREQUENCY</High_Resolution_Counter_Frequency>"
        "<Frame_Width>$FRAME_WIDTH</Frame_Width>"
        "<Frame_Height>$FRAME_HEIGHT</Frame_Height>"
        "<Target_Frame_Rate>$FRAME_RATE</Target_Frame_Rate>"
        "<Frame_Encoding>$ENCODING</Frame_Encoding>"
        "<Frame_Header_Format>";
    for (const auto& field : hxvfield::kStandardLayout)
        text += plat::Format("<Frame_Header_Field name='%s' offset='%u' length='%u' format='%s'/>", field.name,
                             field.offset, HxvFrameHeader::fieldLengthForFormat(field.format), field.format);
    return text + "</Frame_Header_Format></HXV_Header>";
}

const std::string& TemplateText() {
    static const std::string text = BuildTemplate();
    return text;
}

// Replaces the first occurrence of token only; the rest stays as written.
void ReplaceFirst(std::string* text, const std::string& token, const std::string& value) {
    const size_t at = text->find(token);
    if (at != std::string::npos) text->replace(at, token.size(), value);
}
}  // namespace

const char* HxvFileHeaderInfo::Template() { return TemplateText().c_str(); }

std::vector<uint8_t> HxvFileHeaderInfo::ToText() const {
    std::string text = TemplateText();
    ReplaceFirst(&text, "$START_TIME", plat::Format("%.3f", startTime));
    ReplaceFirst(&text, "$FREQUENCY",
                 plat::Format("%d", static_cast<int32_t>(static_cast<uint32_t>(counterFrequency))));
    ReplaceFirst(&text, "$FRAME_WIDTH", plat::Format("%d", width));
    ReplaceFirst(&text, "$FRAME_HEIGHT", plat::Format("%d", height));
    ReplaceFirst(&text, "$FRAME_RATE", plat::Format("%d", frameRate));
    ReplaceFirst(&text, "$ENCODING", encoding);
    return std::vector<uint8_t>(text.begin(), text.end());
}
