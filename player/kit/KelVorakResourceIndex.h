#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/kit/KelVorakResource.h"

// The archive's index: the XML text behind the last NUL of the program
// file, one element per picture with its name, absolute offset and length:
//   <ResourceIndex Version="1.0"><Resource name="Graphics\Rewind.png"
//   offset="N" length="M" />...</ResourceIndex>
// without declaration or white space between elements. Names are keys,
// matched byte for byte (case counts; the backslash stays).
//
// The reader takes the first element as the root whatever its name, and
// the root's first child named Resource with every element after it as the
// entries. Numbers read like atoi (white space and a sign first, digits up
// to the first other character, none reads 0); a value outside 32 bits, a
// negative offset or length, or a missing attribute makes the entry
// unusable: it is kept in order, so it still shadows later namesakes, but
// no request for it is ever served.
class KelVorakResourceIndex {
public:
    struct Entry {
        std::unique_ptr<KelVorakResource> resource;
        int64_t offset = 0;
        // As the index gave it; the resource keeps it only when usable.
        int64_t length = 0;
        bool usable = false;
    };
    // What the build writes for one picture.
    struct Written {
        std::string name;
        int64_t offset = 0;
        int64_t length = 0;
    };
    // The longest index the archive can find: it must fit, after its NUL,
    // among the last 10,240 bytes of the file.
    static constexpr size_t kMaximumTextLength = 10239;

    KelVorakResourceIndex();
    virtual ~KelVorakResourceIndex();

    // Replaces the entries by those of the text; false (no entries) when
    // the text is not well-formed XML.
    bool parse(const char* text);
    // The first entry of that name; false (outputs untouched) when none.
    bool lookup(const std::string& name, const Entry** entry) const;
    size_t size() const { return entries_.size(); }
    const Entry& at(size_t i) const { return entries_.at(i); }

    // The index text for the pictures, in their order.
    static std::string Format(const std::vector<Written>& pictures);
    // A decimal number read the way the index's readers read it; false for
    // a value outside signed 32 bits.
    static bool ReadNumber(const char* text, int64_t* value);

private:
    std::vector<Entry> entries_;
};
