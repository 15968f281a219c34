/*
 * Scans the raw text of a day database for annotation start tags and turns them into entries, with
 * attributes in file order. It searches for plain strings and does not parse XML, so values and
 * text come back exactly as written, entities included.
 */
#include "recorder/app/tests/DayDatabaseFile.h"


#include "tools/testsupport/temp_dir.h"

namespace testsupport {

// The first match wins. An absent attribute and an empty one both give "", so use AttributeNames
// to tell them apart.
std::string DayDatabaseEntry::Attribute(const std::string& name) const {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return "";
}

std::vector<std::string> DayDatabaseEntry::AttributeNames() const {
    std::vector<std::string> names;
    for (const auto& attribute : attributes) names.push_back(attribute.first);
    return names;
}

std::vector<DayDatabaseEntry> ReadDayDatabase(const std::string& path) {
    const std::string text = ReadWholeFile(path);
    std::vector<DayDatabaseEntry> entries;
    const std::string open = "<annotation";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        size_t i = at + open.size();
        // Passes over longer names that begin the same way: in "<annotations>" an 's' follows the
        // match, so no entry is made.
        if (i >= text.size() || (text[i] != ' ' && text[i] != '>' && text[i] != '/')) continue;
        DayDatabaseEntry entry;
        // name="value" pairs up to the end of the start tag.
        for (;;) {
            while (i < text.size() && text[i] == ' ') ++i;
            if (i >= text.size() || text[i] == '>' || text[i] == '/') break;
            const size_t eq = text.find("=\"", i);
            if (eq == std::string::npos) break;
            const size_t close = text.find('"', eq + 2);
            if (close == std::string::npos) break;
            entry.attributes.emplace_back(text.substr(i, eq - i), text.substr(eq + 2, close - eq - 2));
            i = close + 1;
        }
        // A tag that ended at '/' has no content, and its text stays empty.
        if (i < text.size() && text[i] == '>') {
            const size_t endTag = text.find("</annotation>", i);
            entry.text = text.substr(i + 1, endTag - i - 1);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace testsupport
