#pragma once
#include <map>
#include <set>
#include <string>

// The launcher's settings file, read with inih: values are kept under the key
// "section=name" in lower case (a repeated name keeps its last value), the
// section names as read in a sorted set. A value can be changed and the file
// written back, each section followed by its values with lower-case names.
class IniSettings {
public:
    // Reads the file at once; ParseError() tells how that went.
    explicit IniSettings(std::string fileName);

    // 0 when the file was read whole, -1 when it could not be opened, else
    // the number of the first line inih could not read (a line longer than
    // inih takes counts as one: its value would be cut).
    int ParseError() const { return parseError_; }
    const std::string& FileName() const { return fileName_; }

    bool Has(const std::string& section, const std::string& name) const;
    std::string Get(const std::string& section, const std::string& name, const std::string& defaultValue) const;
    // The value read as a number in the C locale; the default when missing
    // or not a number as a whole.
    double GetReal(const std::string& section, const std::string& name, double defaultValue) const;
    const std::set<std::string>& Sections() const { return sections_; }

    // Stores text under section and name, adding the section to the set.
    void Set(const std::string& section, const std::string& name, const std::string& value);
    // Stores the value formatted with "%0.7f" in the C locale.
    void SetDouble(const std::string& section, const std::string& name, double value);

    // Writes the file, replacing it atomically (a reader or a crash sees the
    // old file or the new one). False, with the old file untouched, when it
    // cannot be written.
    bool Save() const;
    // The text Save writes.
    std::string Text() const;

    static std::string MakeKey(const std::string& section, const std::string& name);

private:
    static int ValueHandler(void* user, const char* section, const char* name, const char* value);

    std::string fileName_;
    int parseError_ = 0;
    std::map<std::string, std::string> values_;
    std::set<std::string> sections_;
};
