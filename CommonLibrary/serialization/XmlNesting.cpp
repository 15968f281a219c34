/*
 * Checks an XML text against fixed bounds in one pass, without building anything, and only then
 * hands it to TinyXML. Parse and ParseInPlace both empty the document, ask Refusal for a reason
 * not to go on, add zero bytes at the end and finish in ParsePadded. Refusal and NestedDeeperThan
 * share the scanner ScanText, which keeps a depth and two counts while it jumps from one '<' to
 * the next. Whether the XML is well formed is left to the parser.
 */
#include "CommonLibrary/serialization/XmlNesting.h"

#include <cstdint>
#include <utility>

namespace xmlnesting {
namespace {

// The position just past the first occurrence of end at or after from; npos
// when the text ends first.
size_t SkipPast(std::string_view text, size_t from, std::string_view end) {
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? at : at + end.size();
}

// What one scan found, stopping at the first bound passed.
struct Scan {
    bool tooDeep = false;
    bool tooManyElements = false;
    bool tooManyAttributes = false;
};

Scan ScanText(std::string_view text, int depthLimit, size_t elementLimit, int attributeLimit) {
    Scan scan;
    int depth = 0;
    size_t elements = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            const size_t next = text.find('<', i);
            if (next == std::string_view::npos) break;
            i = next;
        }
        const std::string_view rest = text.substr(i);
        size_t next;
        // The longer openings are tested first because comments and CDATA sections also begin with
        // "<!". Each search starts past the opening itself, so the dashes of "<!-->" cannot close
        // the comment they open.
        if (rest.starts_with("<!--")) {
            next = SkipPast(text, i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = SkipPast(text, i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = SkipPast(text, i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            next = SkipPast(text, i + 2, ">");
        } else if (rest.starts_with("</")) {
            // A stray end tag must not take the depth below zero: after "</a></a>" a depth of -2
            // would let two extra levels through.
            if (depth > 0) --depth;
            next = SkipPast(text, i + 2, ">");
        } else {
            // A start tag: its end is the first '>' outside a quoted value;
            // each '=' outside one begins an attribute's value.
            char quote = 0;
            int attributes = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    // With a limit of 256 the 256th '=' passes and the 257th ends the scan,
                    // without reading the tag to its end.
                    if (++attributes > attributeLimit) {
                        scan.tooManyAttributes = true;
                        return scan;
                    }
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= text.size()) return scan;
            if (++elements > elementLimit) {
                scan.tooManyElements = true;
                return scan;
            }
            // Only a tag that does not end in "/>" raises the depth: "<a><b/><b/></a>" holds three
            // elements but never goes beyond depth 1.
            if (text[j - 1] != '/' && ++depth > depthLimit) {
                scan.tooDeep = true;
                return scan;
            }
            next = j + 1;
        }
        if (next == std::string_view::npos) return scan;
        i = next;
    }
    return scan;
}

}  // namespace

std::string Refusal(std::string_view text) {
    if (text.size() > kMaxXmlBytes) return "the document is larger than 64 MiB";
    // The scan returns as soon as it sets a flag, so at most one is set here and the order of the
    // tests below does not matter.
    const Scan scan = ScanText(text, kMaxXmlNesting, kMaxXmlElements, kMaxXmlAttributesPerElement);
    if (scan.tooDeep) return TooDeepReason();
    if (scan.tooManyElements) return "the document holds more than 1000000 elements";
    if (scan.tooManyAttributes) return "an element has more than 256 attributes";
    return std::string();
}

bool NestedDeeperThan(std::string_view text, int limit) {
    return ScanText(text, limit, SIZE_MAX, INT32_MAX).tooDeep;
}

const char* TooDeepReason() {
    // A changed nesting limit does not compile until the text is changed with it; the figures in
    // Refusal's messages have no such tie and must be kept in step by hand.
    static_assert(kMaxXmlNesting == 64, "the reason below names the limit");
    return "elements nest deeper than 64 levels";
}

namespace {

constexpr size_t kParserSlack = 8;

// Parses a text that ends in kParserSlack zero bytes.
std::string ParsePadded(TiXmlDocument& document, const std::string& padded, TiXmlEncoding encoding) {
    document.Parse(padded.c_str(), nullptr, encoding);
    if (!document.Error()) return std::string();
    std::string error = document.ErrorDesc() ? document.ErrorDesc() : "the text does not parse";
    error += " (line " + std::to_string(document.ErrorRow()) + ", column " + std::to_string(document.ErrorCol()) + ")";
    return error;
}

}  // namespace

std::string Parse(TiXmlDocument& document, std::string_view text, TiXmlEncoding encoding) {
    document.Clear();
    document.ClearError();
    if (std::string why = Refusal(text); !why.empty()) {
        document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
        return why;
    }
    std::string copy;
    copy.reserve(text.size() + kParserSlack);
    copy.append(text);
    copy.append(kParserSlack, '\0');
    return ParsePadded(document, copy, encoding);
}

std::string ParseInPlace(TiXmlDocument& document, std::string&& text, TiXmlEncoding encoding) {
    document.Clear();
    document.ClearError();
    if (std::string why = Refusal(text); !why.empty()) {
        document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
        return why;
    }
    // Moved only once the bounds are passed, so a refused text stays with the caller as it was.
    std::string padded = std::move(text);
    padded.append(kParserSlack, '\0');
    return ParsePadded(document, padded, encoding);
}

}  // namespace xmlnesting
