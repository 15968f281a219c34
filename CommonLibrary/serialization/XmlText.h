#pragma once
#include <memory>
#include <string>
#include <string_view>

class TiXmlNode;

// The text the suite stores, and the one rule for text that comes from
// outside (another program over the bus, a peer over the network, a file
// another program wrote): it is stored as valid UTF-8 that any XML 1.0
// reader takes. Applied where such text enters, and by the XML writer to
// everything it prints, so that no document the suite writes holds a
// character XML 1.0 forbids, whatever reached it.
namespace xmltext {

// The text made storable: every byte that does not begin a whole UTF-8
// sequence becomes U+FFFD; control characters (U+0000..U+001F, U+007F and
// U+0080..U+009F) are dropped, except tab, line feed and carriage return;
// the non-characters U+FFFE and U+FFFF, which XML 1.0 forbids too, become
// U+FFFD. Storable text comes back unchanged.
std::string Storable(std::string_view text);
bool IsStorable(std::string_view text);

// Makes every text at and below node storable, in place: element and
// attribute names, attribute values, texts, comments (node may be null).
void MakeStorable(TiXmlNode* node);

// What the library's printers are to print for node: node itself, or, when
// some value at or below it is not storable, a copy in *holder whose values
// are made storable (the printers write a control character as a character
// reference, "&#x01;", which XML 1.0 forbids, and copy bytes as they are).
// The suite's XML writers print through it.
const TiXmlNode& Printable(const TiXmlNode& node, std::unique_ptr<TiXmlNode>* holder);

}  // namespace xmltext
