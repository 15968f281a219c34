#pragma once
#include <string>

// Names one session day of a location. Its file name is the stem of the
// day's annotation database and session files: "location~YYYYMMDD".
class ChxSessionLabel {
public:
    ChxSessionLabel() = default;
    ChxSessionLabel(std::string location, int year, int month, int day);

    // "%s~%.4d%.2d%.2d" of location, year, month and day, cut to 1023 characters.
    std::string GetFileName() const;

    void SetLocation(std::string location) { location_ = std::move(location); }
    void SetDate(int year, int month, int day);
    const std::string& GetLocation() const { return location_; }
    int GetYear() const { return year_; }
    int GetMonth() const { return month_; }
    int GetDay() const { return day_; }

private:
    std::string location_;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
};
