#include "CommonLibrary/serialization/XmlNesting.h"

namespace xmlnesting {
namespace {

// The position just past the first occurrence of end at or after from; npos
// when the text ends first.
size_t SkipPast(std::string_view text, size_t from, std::string_view end) {
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? at : at + end.size();
}

}  // namespace

bool NestedDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        size_t next;
        if (rest.starts_with("<!--")) {
            next = SkipPast(text, i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = SkipPast(text, i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = SkipPast(text, i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            next = SkipPast(text, i + 2, ">");
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            next = SkipPast(text, i + 2, ">");
        } else {
            // A start tag: its end is the first '>' outside a quoted value.
            char quote = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= text.size()) return false;
            if (text[j - 1] != '/' && ++depth > limit) return true;
            next = j + 1;
        }
        if (next == std::string_view::npos) return false;
        i = next;
    }
    return false;
}

const char* TooDeepReason() {
    static_assert(kMaxXmlNesting == 64, "the reason below names the limit");
    return "elements nest deeper than 64 levels";
}

}  // namespace xmlnesting
