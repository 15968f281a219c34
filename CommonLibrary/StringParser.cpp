/*
 * Cuts separator-joined texts into pieces and builds date-based names. The text overloads of Split
 * and GetItem that take a single character wrap it in a string and pass it on to the string
 * versions, while the raw-byte Split has its own loop and different rules. ClockTimeFromString is
 * built on Split, and MakeDatabaseName on BuildDateFromTime. No state is kept between calls.
 */
#include "CommonLibrary/StringParser.h"

#include <ctime>

#include "platform/fmt/c_format.h"
#include "platform/time/system_time.h"

void CStringParser::Split(std::vector<std::string>& pieces, std::string text, std::string separator) {
    pieces.clear();
    if (text.empty()) return;
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    size_t position = 0;
    for (;;) {
        const size_t found = text.find(separator, position);
        if (found == std::string::npos) {
            // After a final separator, position equals text.size(), where substr is still valid
            // and gives the last empty piece: "a~b~" is cut at 1 and 3, then adds substr(4), which
            // is "".
            pieces.push_back(text.substr(position));
            return;
        }
        pieces.push_back(text.substr(position, found - position));
        position = found + separator.size();
    }
}

void CStringParser::Split(std::vector<std::string>& pieces, std::string text, unsigned char separator) {
    // A separator of 0 becomes a string holding one zero byte, not an empty string, so it still
    // cuts the text.
    Split(pieces, std::move(text), std::string(1, static_cast<char>(separator)));
}

void CStringParser::Split(std::vector<std::string>& pieces, const char* data, int32_t length,
                          unsigned char separator) {
    // Returns before touching pieces, so earlier content survives here as it does in the loop
    // below.
    if (data == nullptr || length <= 0) return;
    std::string current;
    for (int32_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(data[i]) == separator) {
            pieces.push_back(current);
            current.clear();
        } else {
            current.push_back(data[i]);
        }
    }
}

std::string CStringParser::GetItem(int index, std::string separator, std::string text) {
    if (index <= 0) return std::string();
    if (separator.empty()) return text;
    std::string item;
    size_t position = 0;
    int taken = 0;
    // Stopping at the end of the text is what makes a large index give the last item: for "a~b~"
    // and index 3, position goes 2, then 4, which is the size, and item still holds "b".
    while (taken < index && position < text.size()) {
        size_t end = text.find(separator, position);
        if (end == std::string::npos) end = text.size();
        item = text.substr(position, end - position);
        ++taken;
        // When no separator was found, this moves position past the end of the text, which ends
        // the loop.
        position = end + separator.size();
    }
    return item;
}

std::string CStringParser::GetItem(int index, char separator, std::string text) {
    return GetItem(index, std::string(1, separator), std::move(text));
}

bool CStringParser::ClockTimeFromString(std::string text, int& hours, int& minutes, int& seconds) {
    std::vector<std::string> pieces;
    Split(pieces, std::move(text), std::string(":"));
    if (pieces.size() <= 2) return false;
    // The numbers are not checked against clock ranges: "25:70:99" gives 25, 70 and 99 and returns
    // true.
    hours = plat::Atoi(pieces[0]);
    minutes = plat::Atoi(pieces[1]);
    seconds = plat::Atoi(pieces[2]);
    return true;
}

// Adds the local offset to the epoch time and then reads off the calendar fields: with an offset
// of 3600, 23:30 UTC on 7 March becomes 00:30 on 8 March, so the date ends in 0308.
std::string CStringParser::BuildDateFromTime(int64_t time) {
    if (time == 0) time = static_cast<int64_t>(std::time(nullptr));
    // The offset of that date, so the daylight-saving rule of the day applies.
    const plat::SystemTime local =
        plat::SystemTimeFromEpoch(time + plat::LocalUtcOffsetSeconds(time));
    // Month and day are padded to two digits, so for four-digit years the texts sort in date
    // order.
    return plat::Format("%d%.2d%.2d", local.wYear, local.wMonth, local.wDay);
}

std::string CStringParser::MakeDatabaseName(std::string location, int64_t time) {
    return location + "~" + BuildDateFromTime(time);
}

CStringParser::~CStringParser() = default;
