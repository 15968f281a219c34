#pragma once
#include <cstdint>
#include <string>

// The older annotation record that companion programs exchange as text: one
// line of ten fields joined by the byte 0x81, or the XML text of one
// "annotation" element. Texts are UTF-8 in memory; in the 0x81-joined form
// each text field is stored in Windows-1252 (a character it cannot hold
// becomes "?"), so no field can contain the separator.
class CAnnotation {
public:
    CAnnotation() = default;
    // FromSerialized(text).
    explicit CAnnotation(const std::string& text);
    // Copies the five texts and index, then ResetTime(time).
    CAnnotation(std::string user, std::string labeltitle, std::string labeldata, std::string event,
                std::string location, int32_t time, int32_t index);

    // ts, displaytime, displaytimemilitary, displaydate, user, labeltitle,
    // labeldata, index, location, event, joined by 0x81.
    std::string Serialize() const;
    // The same text into buffer, cut to size - 1 bytes and zero-terminated;
    // the number of bytes written before the terminator (0 when size < 1).
    int Serialize2(char* buffer, int size) const;
    // Resets the record, then reads the 0x81-joined form; with fewer than ten
    // fields the record stays reset. Display texts are taken as stored.
    void FromSerialized(const std::string& text);
    // Reads the attributes and the text of one "annotation" element (entities
    // decoded); fields the element does not name keep their values. False,
    // record unchanged, when the text is not such an element.
    bool FromXML(const std::string& text);
    void Copy(const CAnnotation* other);
    // Same second, same user ignoring letter case, same labeldata exactly.
    bool IsReplicate(const CAnnotation* other) const;
    // ts = time and the three display texts from the local calendar time of
    // that moment (the zone rules of that date apply).
    void ResetTime(int32_t time);
    // text in displaytime (exact case), or in user, labeldata or event
    // ignoring case.
    bool SearchForText(const std::string& text) const;
    // The element form: <annotation ts displaytime displaytimemilitary
    // displaydate user labeltitle labeldata index location>event</annotation>,
    // the attributes in that order, ts and index in decimal.
    std::string ToXML() const;

    std::string user;
    std::string labeltitle;
    std::string labeldata;
    std::string event;
    std::string displaytime;          // "hh:mm:ss AM"
    std::string displaytimemilitary;  // "HH:MM:SS"
    std::string displaydate;          // "MM/DD/YYYY"
    std::string location;
    int32_t ts = 0;  // seconds since 1970-01-01 UTC
    int32_t index = 0;
};
