/*
 * Converts between the text of a values file and a list of values, and finds a value by name.
 * ParseValues cuts a line at raw tabs before it unescapes the fields; that works because
 * PrintValues writes tabs and line ends inside names and text as escapes. Parsing stops at the
 * first malformed line, and FindValue is used there to refuse a second value whose name differs
 * only in ASCII case.
 */
#include "platform/registry/values_file.h"

#include "platform/fmt/c_format.h"

namespace plat::registry::internal {
namespace {

// The backslash is escaped too, or a name holding a backslash followed by "t" would be read back
// as a tab.
void AppendEscaped(std::string* out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\': *out += "\\\\"; break;
            case '\t': *out += "\\t"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            default: *out += c;
        }
    }
}

bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A backslash at the end of the field has nothing to escape, so the field is refused.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': *out += '\\'; break;
            case 't': *out += '\t'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool ParseValues(std::string_view text, std::vector<Value>* values) {
    // After a failure the vector still holds the lines read before the bad one, so its contents
    // count only when the result is true.
    values->clear();
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;  // every line ends with LF
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        size_t tab1 = line.find('\t');
        if (tab1 == std::string_view::npos) return false;
        // Only the first two tabs separate fields; a further raw tab stays in the data.
        size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return false;
        std::string_view type = line.substr(0, tab1);
        Value value;
        std::string data;
        if (!Unescape(line.substr(tab1 + 1, tab2 - tab1 - 1), &value.name)) return false;
        if (!Unescape(line.substr(tab2 + 1), &data)) return false;
        if (type == "SZ") {
            value.type = ValueType::String;
            value.text = std::move(data);
        } else if (type == "DWORD") {
            value.type = ValueType::Dword;
            if (!plat::ParseUInt32(data, &value.number)) return false;
        } else {
            return false;
        }
        // "Path" and "PATH" count as duplicates here, which keeps a lookup by name unambiguous.
        if (FindValue(*values, value.name) != nullptr) return false;
        values->push_back(std::move(value));
    }
    return true;
}

std::string PrintValues(const std::vector<Value>& values) {
    std::string out;
    for (const Value& value : values) {
        out += value.type == ValueType::String ? "SZ\t" : "DWORD\t";
        AppendEscaped(&out, value.name);
        out += '\t';
        if (value.type == ValueType::String) {
            AppendEscaped(&out, value.text);
        } else {
            out += plat::Format("%u", value.number);
        }
        out += '\n';
    }
    return out;
}

Value* FindValue(std::vector<Value>& values, std::string_view name) {
    for (Value& value : values) {
        if (EqualsIgnoringCase(value.name, name)) return &value;
    }
    return nullptr;
}

}  // namespace plat::registry::internal
