#pragma once
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "CommonLibrary/ChxAnnotation.h"

// The player's annotation record. The recorder's record (::ChxAnnotation, the
// same element name and packed form) plus three texts of the player's own;
// the name is kept in this namespace so that both can live in one program.
//
// Unlike the recorder's record, the display texts are given, never derived
// from the time, and the time always carries offset 0. In the player's use
// labeldata is the speaker and event the text; a user of "Recorder" or
// "Session Copy" marks the system's own entries.
namespace player {

class ChxAnnotation : public ::ChxAnnotation {
public:
    // Empty texts, index 0, no time.
    ChxAnnotation();
    // The time is epochSeconds UTC (the fraction kept as microseconds).
    ChxAnnotation(std::string user, std::string labeltitle, std::string labeldata,
                  std::string event, std::string displaytime, std::string displaytimemilitary,
                  std::string displaydate, std::string location, double epochSeconds, int index);
    ChxAnnotation(const ChxAnnotation& other);
    ChxAnnotation& operator=(const ChxAnnotation&) = delete;

    // Takes every field of other. An other without a time gives time 0.
    void CopyFrom(const ChxAnnotation& other);

    // The recorder's fields, then "custom", "originalfilename" and
    // "storedfilepath" only when custom is not empty. False without a time.
    bool Serialize(ObjectPacker* packer) override;
    // The recorder's reading (false when one of its ten fields is missing,
    // everything present still read, ts 0 when missing), then the three
    // player texts, which do not affect the result.
    bool Deserialize(ObjectPacker* packer) override;
    PackableObject* CreateNew() override;

    // True when the text, letter case of A-Z ignored, occurs in labeldata,
    // event or one of the display texts. An empty text matches.
    bool MatchesText(std::string text) const;
    // Ordering by time (seconds compared unsigned, then microseconds); a
    // missing time counts as 0.
    static bool IsEarlier(const ChxAnnotation* a, const ChxAnnotation* b);
    // UTC seconds with the fraction; 0 without a time.
    double UtcSeconds() const;
    // The system's own entries (user "Recorder" or "Session Copy"): the
    // player never edits or deletes them, and a session copy keeps only them.
    bool IsSystemEntry() const { return user == "Recorder" || user == "Session Copy"; }

    // One line of the text listing; nothing for the speaker "Recorder".
    bool WriteTextLine(std::ostream* out, bool omitTime) const;
    // One row of the HTML report, every text escaped.
    bool WriteHtmlRow(std::ostream* out) const;

    std::string custom;
    std::string originalfilename;
    std::string storedfilepath;
    // Attributes of the stored element that have no field here, in document
    // order. They are written back after the known ones, so that a save does
    // not drop what another writer stored.
    std::vector<std::pair<std::string, std::string>> foreignAttributes;
    // Child elements of the stored element, printed, kept the same way.
    std::vector<std::string> foreignElements;
};

}  // namespace player
