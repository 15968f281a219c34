#pragma once
#include <clocale>
#include <memory>
#include <string>

#include "CommonLibrary/serialization/XmlPacker.h"

namespace xmltest {

// The packer's printed document, or "<null>" when it has nothing to save.
inline std::string Saved(XmlPacker& packer) {
    std::unique_ptr<RawMessage> m(packer.SaveToBuffer());
    if (!m) return "<null>";
    return std::string(reinterpret_cast<const char*>(m->GetData()), static_cast<size_t>(m->GetLength()));
}

// Loads text through a buffer of exactly its size, so that a parser reading
// past the end trips the address sanitizer.
inline void Load(XmlPacker& packer, const std::string& text) {
    RawMessage m(text.data(), static_cast<int32_t>(text.size()));
    packer.LoadFromBuffer(&m);
}

// Sets the process locale for the life of the object; ok() is false when the
// system does not have it.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

}  // namespace xmltest
