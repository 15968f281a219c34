// The HTML report and the text listing of a session's annotations. Line ends
// are written as the listings stored by the Windows builds hold them (text
// mode turned every "\n" into "\r\n"), so the files are the same byte for
// byte.
#include <ostream>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fmt/c_format.h"

namespace player {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Annotation texts come from recorders, peers and users: in the page they are
// text, never markup.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Month, day and year without padding, in the C locale whatever the stream's.
std::string DateText(int month, int day, int year) {
    return plat::Format("%d/%d/%d", month, day, year);
}

void EndLine(std::ostream& out) { out << kLineEnd << std::flush; }

}  // namespace

bool ChxAnnotation::WriteHtmlRow(std::ostream* out) const {
    CHECK_POINTER(out, false);
    *out << "<tr><td>" << EscapeHtml(displaydate) << "  " << EscapeHtml(displaytime)
         << "&nbsp;</td><td>&nbsp;" << EscapeHtml(labeldata) << " </td><td>&nbsp;"
         << EscapeHtml(event) << " </td></tr>";
    EndLine(*out);
    return true;
}

bool ChxAnnotation::WriteTextLine(std::ostream* out, bool omitTime) const {
    CHECK_POINTER(out, false);
    if (labeldata == "Recorder") return true;
    const std::string text = labeldata.empty() ? event : labeldata + " " + event;
    *out << plat::Format("%-75s", text.c_str());
    if (!omitTime) *out << displaytime;
    *out << '\r';
    EndLine(*out);
    *out << '\r';
    EndLine(*out);
    return true;
}

bool ChxSession::WriteHtmlReport(std::ostream* out) const {
    CHECK_POINTER(out, false);
    *out << "<html><table border=\"1\"><th>Location</th><th>Date</th>"
         << "<tr><td>" << EscapeHtml(location_) << "</td><td>" << DateText(month_, day_, year_)
         << "</td></tr></table><br>"
         << "<body><table border=\"1\"><th>Time</th><th>Speaker</th><th>Event</th>";
    bool all = true;
    for (const auto& a : annotations_) all &= a->WriteHtmlRow(out);
    *out << "</table></body></html>" << std::flush;
    return all;
}

bool ChxSession::WriteAnnotationsAsText(std::ostream* out, bool omitTime) const {
    CHECK_POINTER(out, false);
    *out << "Session:" << location_ << "\tDate:" << DateText(month_, day_, year_);
    EndLine(*out);
    if (!omitTime) *out << "Time\t";
    *out << "Speaker\tEvent";
    EndLine(*out);
    bool all = true;
    for (const auto& a : annotations_) all &= a->WriteTextLine(out, omitTime);
    return all;
}

}  // namespace player
