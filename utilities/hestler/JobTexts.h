#pragma once
#include <string>

// The texts and rules of the job and day lists.
namespace jobtexts {

inline constexpr size_t kMaxDescriptionLength = 35;
// A job created without a name: the recorder's own spelling, so its
// recordings land in the folder the recorder uses.
inline constexpr const char* kUnnamedJob = "unlabeled";

// False when text is longer than 35 characters (a UTF-8 sequence counts
// as one). Else every character
// that is not an ASCII letter or digit becomes "_" and the result is
// lower-cased: "Q&A: Smith/Jones" gives "q_a__smith_jones".
bool CleanJobDescription(const std::string& text, std::string* cleaned);
// "01/ 5/2024": month, day padded with a blank, year.
std::string DayText(int year, int month, int day);
// "1.500 Hours recorded".
std::string DayHoursText(double hours);
// "1.500".
std::string HoursText(double hours);
// The review list's title: Sessions found in "<root>".
std::string ReviewTitle(const std::string& root);

}  // namespace jobtexts
