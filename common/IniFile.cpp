/*
 * Reads a settings file into sections of key and value lines, looks them up and changes them in
 * memory, and writes them back. Loading has two stages: Split fills lines_ from the text, then
 * ParseLines turns lines_ into collections_, so Load empties both first. Lookups go through
 * FindSection and take the first match. Changes reach the disk only through Save, which the
 * destructor does not call.
 */
#include "common/IniFile.h"

#include <cstring>

#include "CommonLibrary/TextHelpers.h"
#include "platform/fs/fs.h"

CiniValue::~CiniValue() = default;

CIniCollection::~CIniCollection() { RemoveAll(); }

// The list takes ownership and later deletes the item, so it must come from new and be added only
// once.
void CIniCollection::Add(CiniValue* item) {
    if (item != nullptr) items_.push_back(item);
}

void CIniCollection::Add(std::string key, std::string value) { Add(new CiniValue(std::move(key), std::move(value))); }

CiniValue* CIniCollection::Get(int index) {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

void CIniCollection::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return;
    delete items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
}

bool CIniCollection::RemoveAll() {
    for (CiniValue* item : items_) delete item;
    items_.clear();
    return true;
}

// Load's result is dropped here: after a failed read there is not even a nameless section, and
// SetValue with create builds what it needs.
CIniFile::CIniFile(std::string fileName) : fileName_(std::move(fileName)) { Load(); }

CIniFile::~CIniFile() { RemoveAllCollections(); }

bool CIniFile::Load() {
    std::string text;
    if (!plat::fs::IsRegularFile(fileName_) || !plat::fs::ReadFile(fileName_, &text, plat::fs::kMaxSettingsFileBytes)) return false;
    // Text from the first zero byte on is ignored.
    text.resize(strnlen(text.data(), text.size()));
    RemoveAllCollections();
    Split(text);
    ParseLines();
    return true;
}

void CIniFile::Split(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines_.push_back(line);
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines_.push_back(line);
}

void CIniFile::ParseLines() {
    collections_.push_back(new CIniCollection(std::string()));
    CIniCollection* current = collections_.back();
    for (const std::string& line : lines_) {
        if (line.empty()) continue;
        if (line[0] == '[') {
            collections_.push_back(new CIniCollection(line));
            current = collections_.back();
            continue;
        }
        // The value keeps its "=", so key and value joined give the line again: "a=1" becomes "a"
        // and "=1". A line starting with "=" is held whole as the key.
        const size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            current->Add(line.substr(0, equals), line.substr(equals));
        else
            current->Add(line, std::string());
    }
}

bool CIniFile::Save() {
    std::string text;
    for (CIniCollection* c : collections_) {
        // Loading skips empty lines, so this separating one does not pile up over repeated loads
        // and saves.
        if (!c->name.empty()) text += "\r\n" + c->name + "\r\n";
        for (int i = 0; i < c->Count(); ++i) {
            const CiniValue* item = c->Get(i);
            if (!item->key.empty()) text += item->key + item->value;
            text += "\r\n";
        }
    }
    if (plat::fs::Exists(fileName_) && !plat::fs::IsRegularFile(fileName_)) return false;
    return plat::fs::ReplaceFileAtomically(fileName_, text);
}

// The substring test makes file order matter: "Net" picks "[Network]" when that header comes
// before "[Net]".
CIniCollection* CIniFile::FindSection(const std::string& section) {
    for (CIniCollection* c : collections_)
        if (c->name.find(section) != std::string::npos) return c;
    return nullptr;
}

CiniValue* CIniFile::GetValueItem(const std::string& section, const std::string& key) {
    CIniCollection* c = FindSection(section);
    if (c == nullptr) return nullptr;
    for (int i = 0; i < c->Count(); ++i)
        if (EqualsIgnoreCase(c->Get(i)->key, key)) return c->Get(i);
    return nullptr;
}

bool CIniFile::GetValue(const std::string& section, const std::string& key, std::string& value) {
    const CiniValue* item = GetValueItem(section, key);
    if (item == nullptr) return false;
    // Takes off one "=" only: a stored "==x" reads as "=x".
    value = !item->value.empty() && item->value[0] == '=' ? item->value.substr(1) : item->value;
    return true;
}

bool CIniFile::SetValue(const std::string& section, const std::string& key, const std::string& value, bool create) {
    const std::string stored = value.find('=') == std::string::npos ? "=" + value : value;
    if (CiniValue* item = GetValueItem(section, key)) {
        item->value = stored;
        return true;
    }
    if (!create) return false;
    CIniCollection* c = FindSection(section);
    if (c == nullptr) {
        collections_.push_back(new CIniCollection(section));
        c = collections_.back();
    }
    c->Add(key, stored);
    return true;
}

void CIniFile::RemoveItem(const std::string& section, const std::string& key) {
    CIniCollection* c = FindSection(section);
    if (c == nullptr) return;
    for (int i = 0; i < c->Count(); ++i) {
        if (EqualsIgnoreCase(c->Get(i)->key, key)) {
            // Only the first match goes; a later duplicate key then becomes the one GetValueItem
            // finds.
            c->RemoveAt(i);
            return;
        }
    }
}

void CIniFile::RemoveAllItems(const std::string& section) {
    // The emptied section stays in the list, so Save still writes its header.
    if (CIniCollection* c = FindSection(section)) c->RemoveAll();
}

void CIniFile::RemoveAllCollections() {
    for (CIniCollection* c : collections_) delete c;
    collections_.clear();
    lines_.clear();
}
