#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <tinyxml.h>

// Bounds on what an XML text may hold, checked by one flat scan before the
// parser sees it. TinyXML parses a child element by recursion, so a document
// nested tens of thousands of levels deep overflows the stack; it also looks
// for a duplicate of every attribute among the element's earlier ones, so an
// element with n attributes costs n * n. No document of the suite nests more
// than a handful of levels or gives an element more than a dozen attributes;
// with these bounds the parse takes time in proportion to the text.
// Anything past a bound is refused as not parsing, with the reason.
namespace xmlnesting {

inline constexpr int kMaxXmlNesting = 64;
inline constexpr size_t kMaxXmlBytes = 64u * 1024u * 1024u;
inline constexpr size_t kMaxXmlElements = 1000000;
inline constexpr int kMaxXmlAttributesPerElement = 256;

// True when some element of text lies more than limit levels deep. Comments,
// CDATA sections, declarations and quoted attribute values are stepped over;
// a text cut short counts only the levels it opened.
bool NestedDeeperThan(std::string_view text, int limit = kMaxXmlNesting);

// The reason a refused text is given ("elements nest deeper than 64 levels").
const char* TooDeepReason();

// Why text may not be parsed ("" when it may): more than kMaxXmlBytes bytes,
// elements nested deeper than kMaxXmlNesting, more than kMaxXmlElements
// elements, or an element with more than kMaxXmlAttributesPerElement
// attributes.
std::string Refusal(std::string_view text);

// Parses text into document: the one way the suite hands TinyXML a text
// (tools/check-xml-readers.sh keeps it so). A text past one of the bounds
// above is not parsed at all: the result is the refusal, and the document is
// left empty with its error set. Otherwise the result is the parser's error
// with its line and column ("" when the text parsed). In UTF-8 the parser
// steps over as many bytes as a sequence's lead byte announces, so a text
// that ends inside a sequence sends it up to three bytes past the
// terminating zero; the copy it parses ends in zero bytes that keep those
// reads inside it. As with TinyXML's own call, the parse ends at a zero byte
// inside text.
[[nodiscard]] std::string Parse(TiXmlDocument& document, std::string_view text,
                                TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
// Parse for a text the caller gives up: the zero bytes are appended to it
// and it is parsed where it lies, so a large text is not held twice.
[[nodiscard]] std::string ParseInPlace(TiXmlDocument& document, std::string&& text,
                                TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

}  // namespace xmlnesting
