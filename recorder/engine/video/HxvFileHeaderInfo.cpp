/*
 * Fills a fixed XML template with a video file's values and reads such a text back. The template
 * is built once from the standard field table, and ToText works on a copy, replacing one $ token
 * after another. FindFrameRateDigits locates the rate in the finished bytes, so that a writer can
 * overwrite it without changing the header's length. FromText goes the other way through the XML
 * packer and ends with a range check.
 */
#include "recorder/engine/video/HxvFileHeaderInfo.h"

#include <cstdlib>
#include <string_view>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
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
    // The length is derived from the field's format, so the two attributes cannot drift apart when
    // the table changes.
    for (const auto& field : hxvfield::kStandardLayout)
        text += plat::Format("<Frame_Header_Field name='%s' offset='%u' length='%u' format='%s'/>", field.name,
                             field.offset, HxvFrameHeader::fieldLengthForFormat(field.format), field.format);
    return text + "</Frame_Header_Format></HXV_Header>";
}

const std::string& TemplateText() {
    // Built on the first call and kept, so the pointer Template() hands out does not dangle after
    // the call.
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

std::string HxvFileHeaderInfo::FormatStartTime(double time) {
    // The milliseconds the file's name carries: the time split into whole
    // microseconds as every recorder time is, then cut to milliseconds.
    int64_t seconds = 0;
    uint32_t micros = 0;
    WallClockTime::SplitSeconds(time, &seconds, &micros);
    // The division cuts and the padding keeps three digits: 7900 microseconds become 7 and are
    // written as "007", since ".7" would read as 700 ms.
    return plat::Format("%lld.%03u", static_cast<long long>(seconds), micros / 1000);
}

std::vector<uint8_t> HxvFileHeaderInfo::ToText() const {
    std::string text = TemplateText();
    ReplaceFirst(&text, "$START_TIME", FormatStartTime(startTime));
    ReplaceFirst(&text, "$FREQUENCY",
                 plat::Format("%d", static_cast<int32_t>(static_cast<uint32_t>(counterFrequency))));
    ReplaceFirst(&text, "$FRAME_WIDTH", plat::Format("%d", width));
    ReplaceFirst(&text, "$FRAME_HEIGHT", plat::Format("%d", height));
    ReplaceFirst(&text, "$FRAME_RATE", plat::Format("%d", frameRate));
    // The free-form value goes in last, so a $ token inside it is not mistaken for one of the
    // placeholders above.
    ReplaceFirst(&text, "$ENCODING", encoding);
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool HxvFileHeaderInfo::FindFrameRateDigits(const std::vector<uint8_t>& text, uint64_t* position, size_t* count) {
    static const std::string kOpen = "<Target_Frame_Rate>";
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    const size_t at = view.find(kOpen);
    if (at == std::string_view::npos) return false;
    const size_t first = at + kOpen.size();
    size_t end = first;
    while (end < view.size() && view[end] >= '0' && view[end] <= '9') ++end;
    // The digits must run right up to the closing tag: "30<" gives a count of 2, while an empty or
    // negative rate stops at the first character and fails. Both outputs are set after this check,
    // so a failure leaves them alone.
    if (end == first || end >= view.size() || view[end] != '<') return false;
    *position = first;
    *count = end - first;
    return true;
}

bool HxvFileHeaderInfo::FromText(const uint8_t* text, size_t length) {
    if (text == nullptr || length == 0) return false;
    XmlPacker packer("HXVFileHeader");
    RawMessage message(text, static_cast<int32_t>(length));
    packer.LoadFromBuffer(&message);
    if (!packer.HasRoot()) return false;
    std::string frequencyText;
    // Each getter runs on its own line rather than inside the final condition, so one missing
    // value does not keep the later ones from being read. The members are filled directly, so a
    // false result can leave some of them changed.
    const bool haveStart = packer.GetDouble("Start_Time", &startTime);
    // The frequency is 64-bit; the packer's integers are 32.
    const bool haveFrequency = packer.GetString("High_Resolution_Counter_Frequency", &frequencyText);
    if (haveFrequency) counterFrequency = std::strtoll(frequencyText.c_str(), nullptr, 10);
    const bool haveWidth = packer.GetInt("Frame_Width", &width);
    const bool haveHeight = packer.GetInt("Frame_Height", &height);
    const bool haveRate = packer.GetInt("Target_Frame_Rate", &frameRate);
    const bool haveEncoding = packer.GetString("Frame_Encoding", &encoding);
    // The same range every reader of the files holds the size and rate to.
    return haveStart && haveFrequency && haveWidth && haveHeight && haveRate && haveEncoding &&
           HxvFileHeader::isFrameSizeInRange(width, height, frameRate);
}
