// Fuzz target: the XML packer loading untrusted text (configuration files,
// day databases, annotations from other programs), then taking fields of
// every kind, nested documents through child packers, and printing what is
// left. The sanitizers watch every byte read and written.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CommonLibrary/serialization/XmlPacker.h"

namespace {

constexpr int kMaxDepth = 4;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Names the gets ask for: the first child element's own name (so that gets
// find something), then a few fixed ones.
std::string NameFor(XmlPacker& packer, int round) {
    if (round % 2 == 0 && packer.GetRoot() != nullptr) {
        if (const TiXmlElement* child = packer.GetRoot()->FirstChildElement()) return child->Value();
    }
    static const char* const kNames[] = {"a", "objectcollectioncount", "Item", "x"};
    return kNames[round % 4];
}

void ReadEveryKind(XmlPacker& packer, int depth) {
    for (int round = 0; round < 40; ++round) {
        const std::string name = NameFor(packer, round);
        char c;
        bool b;
        uint32_t u;
        int32_t i;
        double d;
        std::string s;
        switch (round % 10) {
            case 0: packer.GetChar(name, &c); break;
            case 1: packer.GetBool(name, &b); break;
            case 2: packer.GetUInt(name, &u); break;
            case 3: packer.GetInt(name, &i); break;
            case 4: packer.GetLong(name, &i); break;
            case 5: packer.GetDouble(name, &d); break;
            case 6: {
                const int capacity = 1 + round % 7;
                auto buffer = std::make_unique<char[]>(static_cast<size_t>(capacity));
                int length = -1;
                if (packer.GetChars(name, buffer.get(), capacity, &length)) {
                    Check(std::memchr(buffer.get(), 0, static_cast<size_t>(capacity)) != nullptr);
                    Check(length < capacity);
                }
                break;
            }
            case 7: packer.GetString(name, &s); break;
            case 8: packer.FindAttribute(name); break;
            case 9: {
                RawMessage nested;
                if (packer.GetPacked(name, &nested) && depth < kMaxDepth) {
                    XmlPacker child("child");
                    child.LoadFromBuffer(&nested);
                    ReadEveryKind(child, depth + 1);
                }
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    RawMessage input(data, static_cast<int32_t>(size));
    XmlPacker packer("fuzz");
    packer.LoadFromBuffer(&input);

    // What loaded prints and loads again. That the printed text always parses
    // is not checked: TinyXML accepts a declaration inside an element and
    // prints its attributes unescaped.
    std::unique_ptr<RawMessage> printed(packer.SaveToBuffer());
    if (printed) {
        XmlPacker again("again");
        again.LoadFromBuffer(printed.get());
    }

    ReadEveryKind(packer, 0);
    packer.PutString("added", std::string(reinterpret_cast<const char*>(data), size > 8 ? 8 : size));
    std::unique_ptr<RawMessage> rest(packer.SaveToBuffer());
    return 0;
}
