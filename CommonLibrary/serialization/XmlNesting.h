#pragma once
#include <string_view>

// How deep elements nest in an XML text, found by a flat scan before the
// parser sees it. TinyXML parses a child element by recursion, so a document
// nested tens of thousands of levels deep overflows the stack, and a few
// thousand levels take seconds. No document of the suite nests more than a
// handful of levels; anything past kMaxXmlNesting is refused as not parsing.
namespace xmlnesting {

inline constexpr int kMaxXmlNesting = 64;

// True when some element of text lies more than limit levels deep. Comments,
// CDATA sections, declarations and quoted attribute values are stepped over;
// a text cut short counts only the levels it opened.
bool NestedDeeperThan(std::string_view text, int limit = kMaxXmlNesting);

// The reason a refused text is given ("elements nest deeper than 64 levels").
const char* TooDeepReason();

}  // namespace xmlnesting
