/*
 * Builds the name shared by the files of one location and day.
 */
#include "CommonLibrary/ChxSessionLabel.h"

#include "platform/fmt/c_format.h"

namespace {
constexpr size_t kMaxFileNameCharacters = 1023;
}

ChxSessionLabel::ChxSessionLabel(std::string location, int year, int month, int day)
    : location_(std::move(location)), year_(year), month_(month), day_(day) {}

void ChxSessionLabel::SetDate(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
}

std::string ChxSessionLabel::GetFileName() const {
    // The padding gives the date a fixed width, so names of one location sort by day: "Room1" on 7
    // March 2024 gives "Room1~20240307".
    std::string name = plat::Format("%s~%.4d%.2d%.2d", location_.c_str(), year_, month_, day_);
    if (name.size() > kMaxFileNameCharacters) name.resize(kMaxFileNameCharacters);
    return name;
}
