#pragma once
#include <memory>
#include <string>

#include "CommonLibrary/serialization/ObjectPacker.h"
#include "platform/fs/fs.h"

class TiXmlElement;

// The packer behind every XML file: one root element named after the packer;
// each put appends a child element named after the field holding the value as
// text; each get takes the first child element of that name, converts its
// text and removes it. So fields read back in any order, equally named
// fields and nested records read back in document order, and a field the
// document lacks makes its get return false and leaves the caller's value
// alone.
//
// Printed form (what stored files hold, byte for byte): TinyXML's printer,
// four blanks per level, "\n" after each line, text-only elements on one
// line, "<x />" for an element without content, no declaration. Numbers are
// written and read in the C locale whatever the process locale is: int and
// unsigned as signed decimal (so unsigned 4294967295 is "-1" and reads back
// with either kind), double as "%f". Texts are escaped and unescaped by
// TinyXML, and its default white-space handling applies when a document is
// read (runs condensed to one blank, ends trimmed).
//
// A document that is not well-formed XML, or holds no element, leaves the
// packer without a root: every get fails, puts do nothing and SaveToBuffer
// gives null. HasRoot() tells the caller, so that a file that failed to parse
// is not overwritten with defaults.
class XmlPacker : public ObjectPacker {
public:
    explicit XmlPacker(std::string name = "");
    ~XmlPacker() override;

    bool CreatePacker(ObjectPacker** out, std::string name) override;
    // Drops the content and makes a new empty root with the packer's name.
    void Reset(std::string name) override;
    // The first element of the document in the buffer's bytes in use (after
    // any declaration or comment) becomes the root; the packer keeps its own
    // name even when the root bears another.
    void LoadFromBuffer(RawMessage* buffer) override;
    // The printed root without a terminating zero; null when there is no root
    // or the root has neither children nor attributes.
    RawMessage* SaveToBuffer() override;
    // Replaces the file atomically; false unless every byte reached the file.
    // A packer with nothing to save writes an empty file only where there is
    // nothing to lose (no file, or an empty one); a non-empty file is left as
    // it is and the result is false.
    bool SaveToFile(std::string path) override;
    // The same; a file made new gets the access given (OwnerOnly: the
    // programs' settings files).
    bool SaveToFile(std::string path, plat::fs::NewFileAccess access);
    // False (content kept) when the file cannot be read or is empty. Else the
    // content is replaced by the file's document and the result is true even
    // when the text held no element: check HasRoot() for that. A file over
    // plat::fs::kMaxSettingsFileBytes (every file read this way is a
    // settings file) is not read: it holds no element, LastParseError says
    // why.
    bool LoadFromFile(std::string path) override;

    void PutChar(std::string name, char value) override;
    void PutBool(std::string name, bool value) override;
    void PutInt(std::string name, int32_t value) override;
    void PutUInt(std::string name, uint32_t value) override;
    void PutLong(std::string name, int32_t value) override;
    void PutDouble(std::string name, double value) override;
    // Writes the whole zero-terminated text; length is not used.
    void PutChars(std::string name, const char* text, int length) override;
    void PutString(std::string name, std::string value) override;
    // Appends a copy of the first element of the document in packed; the
    // name is not used (the nested element keeps its own name).
    void PutPacked(std::string name, RawMessage* packed) override;

    // The number and char gets fail, and keep the element, when it has no
    // text (it is empty or its first child is an element). Integers read as
    // the C library's atoi (leading blanks, a sign, digits up to the first
    // other character, 0 without digits); bool is true exactly when that
    // value is 1.
    bool GetChar(std::string name, char* value) override;
    bool GetBool(std::string name, bool* value) override;
    bool GetUInt(std::string name, uint32_t* value) override;
    bool GetInt(std::string name, int32_t* value) override;
    bool GetLong(std::string name, int32_t* value) override;
    bool GetDouble(std::string name, double* value) override;
    // With a text: the text, cut to capacity - 1 characters, and its
    // terminator; *length is the number of characters stored. Without a text:
    // the element printed as compact markup ("<x />"), cut the same way, and
    // *length is not changed. The element is removed either way.
    bool GetChars(std::string name, char* buffer, int capacity, int* length) override;
    // Removes the element and returns true whenever it exists; the value is
    // set only when the element has a text.
    bool GetString(std::string name, std::string* value) override;
    // Appends the element printed as a document of its own (the bytes a child
    // packer's SaveToBuffer gave for it) and removes it.
    bool GetPacked(std::string name, RawMessage* out) override;

    bool HasRoot() const { return root_ != nullptr; }
    // Makes every text of the loaded document storable (xmltext::Storable):
    // for a document from outside, before its fields are read.
    void MakeTextStorable();
    // Why the last load or PutPacked found no element ("" when it found one).
    const std::string& LastParseError() const { return lastParseError_; }

    // For packers that keep fields as attributes of the root (the annotation
    // database does). All give null when there is no root.
    TiXmlElement* FindChild(const std::string& name) const;
    const char* FindAttribute(const std::string& name) const;
    TiXmlElement* GetRoot() const { return root_.get(); }

private:
    void PutText(const std::string& name, const std::string& text);
    // The text of the first child named name, removing the child; false, and
    // the child kept, when it is missing or has no text.
    bool TakeText(const std::string& name, std::string* text);
    // A copy of the first element of a well-formed document; null, with the
    // reason in lastParseError_, otherwise. The parser reads text up to its
    // first zero byte, never past text's end.
    std::unique_ptr<TiXmlElement> ParseFirstElement(std::string text);

    std::unique_ptr<TiXmlElement> root_;
    std::string lastParseError_;
};
