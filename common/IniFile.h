#pragma once
#include <string>
#include <vector>

// A literal INI dialect: nothing is trimmed, a section is the first whose
// header line contains the name asked for (case-sensitive substring; an
// empty name selects the lines before the first header), keys compare
// ignoring case, and a value is stored with its "=" ("=1"). Every line
// survives a load and save: comments and lines without "=" are items with
// an empty value. Saved with CR LF line ends and one empty line before each
// header; the file is replaced atomically.

// One line of a section.
class CiniValue {
public:
    CiniValue(std::string key, std::string value) : key(std::move(key)), value(std::move(value)) {}
    virtual ~CiniValue();

    std::string key;
    // "=" followed by the text, as stored.
    std::string value;
};

// One section: its whole header line (empty for the lines before the first
// header) and its lines in file order, owned.
class CIniCollection {
public:
    explicit CIniCollection(std::string name) : name(std::move(name)) {}
    virtual ~CIniCollection();
    CIniCollection(const CIniCollection&) = delete;
    CIniCollection& operator=(const CIniCollection&) = delete;

    void Add(CiniValue* item);
    void Add(std::string key, std::string value);
    // Null at or past the end (and for a negative index).
    CiniValue* Get(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    // Deletes the item at the index; nothing outside the list.
    void RemoveAt(int index);
    bool RemoveAll();

    std::string name;

private:
    std::vector<CiniValue*> items_;
};

class CIniFile {
public:
    // Stores the name and loads the file.
    explicit CIniFile(std::string fileName);
    virtual ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // False, and nothing changed, when the file cannot be read; otherwise
    // replaces the whole content. CR LF, CR and LF each end a line; a last
    // line without a line end is kept.
    bool Load();
    // False when the file cannot be written whole (a folder in its place, a
    // missing folder); the old file then stays as it was.
    bool Save();

    CiniValue* GetValueItem(const std::string& section, const std::string& key);
    // The value without its leading "="; false (value untouched) when missing.
    bool GetValue(const std::string& section, const std::string& key, std::string& value);
    // Changes the item or, with create, adds it (and its section when no
    // header contains the name); a value without "=" is stored after one.
    // False only for a missing item without create.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value, bool create);
    void RemoveItem(const std::string& section, const std::string& key);
    void RemoveAllItems(const std::string& section);
    void RemoveAllCollections();
    // The two stages of loading; both append.
    void Split(const std::string& text);
    void ParseLines();

    std::string GetDriver() const { return driver_; }
    std::string GetRate() const { return rate_; }
    int GetChannelCount() const { return channelCount_; }

private:
    CIniCollection* FindSection(const std::string& section);

    std::string fileName_;
    std::vector<CIniCollection*> collections_;
    std::vector<std::string> lines_;
    std::string rate_;
    std::string driver_;
    int channelCount_ = 0;
};
