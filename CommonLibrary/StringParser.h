#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Splitting and item access for the separator-joined texts the suite passes
// around (older records, received lines, clock texts), and the name of the
// per-day annotation database. Every member is static.
class CStringParser {
public:
    CStringParser() = default;
    CStringParser(const CStringParser&) = default;
    CStringParser& operator=(const CStringParser&) = default;
    virtual ~CStringParser();

    // Replaces pieces with the text cut at every occurrence of separator:
    // every separator ends one piece, empty pieces stay, and the rest after
    // the last separator is one more piece. So "a~b~" gives a, b and "", "~"
    // gives two empty pieces, and an empty text gives none. An empty
    // separator gives the whole text as one piece.
    static void Split(std::vector<std::string>& pieces, std::string text, std::string separator);
    static void Split(std::vector<std::string>& pieces, std::string text, unsigned char separator);
    // For received bytes: appends (without emptying pieces) each run of bytes
    // ended by a separator byte; the bytes after the last separator are not
    // taken, so data without a separator adds nothing.
    static void Split(std::vector<std::string>& pieces, const char* data, int32_t length,
                      unsigned char separator);

    // The index-th item (from 1) of the text cut at separator; an index past
    // the last item gives the last item, and a trailing separator adds no
    // empty item. Index 0 or less gives "".
    static std::string GetItem(int index, std::string separator, std::string text);
    static std::string GetItem(int index, char separator, std::string text);

    // "h:m:s" (more pieces are ignored): true and the three numbers when the
    // text has at least three ":"-separated pieces; outputs untouched otherwise.
    static bool ClockTimeFromString(std::string text, int& hours, int& minutes, int& seconds);
    // The local calendar date of the epoch time ("%d%.2d%.2d", 20240307); 0 means now.
    static std::string BuildDateFromTime(int64_t time);
    // location + "~" + BuildDateFromTime(time): the per-day database name.
    static std::string MakeDatabaseName(std::string location, int64_t time);
};
