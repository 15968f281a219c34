// Writes the fuzz targets' starting corpus: a few valid documents of each
// packer, made by the packers themselves.
//   fuzz_seeds <folder>   writes <folder>/raw/* and <folder>/xml/*
#include <cstdio>
#include <memory>
#include <string>

#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fs/fs.h"

namespace {

bool Write(const std::string& path, ObjectPacker& packer) {
    std::unique_ptr<RawMessage> document(packer.SaveToBuffer());
    if (!document) return plat::fs::ReplaceFileAtomically(path, std::string_view());
    return plat::fs::ReplaceFileAtomically(path, document->GetData(),
                                           static_cast<size_t>(document->GetLength()));
}

bool WriteText(const std::string& path, std::string_view text) {
    return plat::fs::ReplaceFileAtomically(path, text);
}

// One field of every kind, then a nested document holding a few more.
void FillEveryKind(ObjectPacker& packer) {
    packer.PutChar("c", 'q');
    packer.PutBool("b", true);
    packer.PutInt("i", -42);
    packer.PutUInt("u", 4294967295u);
    packer.PutLong("l", 19888);
    packer.PutDouble("d", 0.1);
    packer.PutChars("t", "chars", 5);
    packer.PutString("s", "a & <b>");
    ObjectPacker* raw = nullptr;
    packer.CreatePacker(&raw, "Item");
    std::unique_ptr<ObjectPacker> child(raw);
    child->PutInt("objectcollectioncount", 1);
    child->PutString("label", "nested");
    std::unique_ptr<RawMessage> nested(child->SaveToBuffer());
    packer.PutPacked("Item", nested.get());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    bool ok = plat::fs::CreateDirectories(root + "/raw") && plat::fs::CreateDirectories(root + "/xml");

    RawAsciiPacker raw("seed");
    FillEveryKind(raw);
    ok = ok && Write(root + "/raw/every_kind", raw);
    raw.Reset("");
    raw.PutInt("channels", 1);
    raw.PutInt("channel", 0);
    raw.PutString("name", "Zoom");
    raw.PutChars("buffer", "\x01\x00\xff\x7f", 4);
    ok = ok && Write(root + "/raw/pipe_message", raw);

    XmlPacker xml("Config");
    FillEveryKind(xml);
    ok = ok && Write(root + "/xml/every_kind", xml);
    ok = ok && WriteText(root + "/xml/annotations",
                         "<?xml version=\"1.0\" ?>\n<!-- day -->\n<database>\n"
                         "    <annotations>\n"
                         "        <annotation user=\"Recorder\" index=\"250\" ts=\"1713808106\">"
                         "Recording Started</annotation>\n"
                         "    </annotations>\n</database>\n");
    ok = ok && WriteText(root + "/xml/odd_texts",
                         "<R a='1' b=\"&quot;\"><x/><s>  two  blanks </s><![CDATA[<raw>]]>"
                         "<n><m>1</m>text</n><e>&#x41;&lt;&amp;</e></R>");
    // Nesting at the refusal bound and far past it, for the depth check and
    // the parser behind it.
    std::string nested;
    for (int i = 0; i < 64; ++i) nested += "<n a='>'><!-- <x> -->";
    for (int i = 0; i < 64; ++i) nested += "</n>";
    ok = ok && WriteText(root + "/xml/nested_at_bound", nested);
    std::string deep;
    for (int i = 0; i < 50000; ++i) deep += "<d>";
    ok = ok && WriteText(root + "/xml/nested_deep", deep);
    if (!ok) {
        std::fprintf(stderr, "cannot write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
