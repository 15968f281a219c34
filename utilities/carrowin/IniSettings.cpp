/*
 * Reads an INI file into a sorted map through inih and can write the map back as a new text. The
 * constructor loads the file and feeds it to inih line by line through ReadLine; ValueHandler
 * stores each value, and Set goes through the same handler, so both follow the same key rules.
 * Text rebuilds the file from the section set and the map, so comments, blank lines and the order
 * of the original do not survive a Save.
 */
#include "utilities/carrowin/IniSettings.h"

#include <ini.h>

#include <cstring>

#include "CommonLibrary/TextHelpers.h"
#include "platform/diag/diagnostics.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace {

std::string Lower(std::string text) { return ToLowerCase(text); }

// Hands inih one line at a time from the file's text, as fgets would. inih
// cuts a line longer than its buffer and reads the rest as a line of its own;
// such a line is noted and the rest of it skipped, so that the file counts
// as not read whole.
struct LineSource {
    // Points at the constructor's string, which has to outlive the parse.
    const std::string* text = nullptr;
    size_t offset = 0;
    int line = 0;
    int firstOverlong = 0;
};

// Returns nullptr at the end of the text, which ends the parse. size includes the closing zero:
// with size 200, a line of 250 bytes gives its first 199, is noted as overlong, and the offset
// still moves to the start of the next line. The line count therefore stays that of the file.
char* ReadLine(char* buffer, int size, void* stream) {
    auto* source = static_cast<LineSource*>(stream);
    const std::string& text = *source->text;
    if (source->offset >= text.size() || size < 2) return nullptr;
    size_t end = text.find('\n', source->offset);
    end = end == std::string::npos ? text.size() : end + 1;
    ++source->line;
    size_t length = end - source->offset;
    const size_t room = static_cast<size_t>(size) - 1;
    if (length > room) {
        if (source->firstOverlong == 0) source->firstOverlong = source->line;
        length = room;
    }
    std::memcpy(buffer, text.data() + source->offset, length);
    buffer[length] = '\0';
    source->offset = end;
    return buffer;
}

}  // namespace

IniSettings::IniSettings(std::string fileName) : fileName_(std::move(fileName)) {
    std::string text;
    if (!plat::fs::ReadFile(fileName_, &text, plat::fs::kMaxSettingsFileBytes)) {
        parseError_ = -1;
        return;
    }
    LineSource source;
    source.text = &text;
    const int result = ini_parse_stream(ReadLine, &source, ValueHandler, this);
    parseError_ = result;
    if (source.firstOverlong != 0 && (parseError_ == 0 || source.firstOverlong < parseError_))
        parseError_ = source.firstOverlong;
}

std::string IniSettings::MakeKey(const std::string& section, const std::string& name) {
    return Lower(section + "=" + name);
}

// Plain assignment makes the last of several equal names win. The result 1 tells inih the value
// was taken; 0 would count as an error on that line.
int IniSettings::ValueHandler(void* user, const char* section, const char* name, const char* value) {
    auto* self = static_cast<IniSettings*>(user);
    self->values_[MakeKey(section, name)] = value ? value : "";
    self->sections_.insert(section);
    return 1;
}

bool IniSettings::Has(const std::string& section, const std::string& name) const {
    return values_.count(MakeKey(section, name)) != 0;
}

std::string IniSettings::Get(const std::string& section, const std::string& name,
                             const std::string& defaultValue) const {
    auto it = values_.find(MakeKey(section, name));
    return it == values_.end() ? defaultValue : it->second;
}

double IniSettings::GetReal(const std::string& section, const std::string& name, double defaultValue) const {
    auto it = values_.find(MakeKey(section, name));
    double value = 0;
    if (it == values_.end() || !plat::ParseDouble(it->second, &value)) return defaultValue;
    return value;
}

void IniSettings::Set(const std::string& section, const std::string& name, const std::string& value) {
    ValueHandler(this, section.c_str(), name.c_str(), value.c_str());
}

// Seven decimals keep a time in seconds exact to the millisecond: 1700000000.123 is stored as
// "1700000000.1230000".
void IniSettings::SetDouble(const std::string& section, const std::string& name, double value) {
    Set(section, name, plat::Format("%0.7f", value));
}

std::string IniSettings::Text() const {
    std::string text;
    for (const std::string& section : sections_) {
        text += "[" + section + "]\n";
        // The key is the section in lower case, "=" and the name, which
        // holds no "=" (inih ends a name at the first "=" or ":").
        const std::string prefix = Lower(section) + "=";
        // For the section "Update" the prefix is "update=", so the key "update=installed" is
        // written as "installed=" and its value below [Update].
        for (const auto& [key, value] : values_) {
            if (key.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string name = key.substr(prefix.size());
            // A rest with "=" belongs to another section whose own name holds one: the key "a=b=x"
            // of section "a=b" also starts with "a=", but must not appear below [a].
            if (name.find('=') != std::string::npos) continue;
            text += name + "=" + value + "\n";
        }
    }
    return text;
}

bool IniSettings::Save() const {
    if (plat::fs::ReplaceFileAtomically(fileName_, Text(), plat::fs::NewFileAccess::OwnerOnly)) return true;
    plat::diag::Reportf("cannot write the settings file %s", fileName_.c_str());
    return false;
}
