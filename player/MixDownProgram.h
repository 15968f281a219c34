#pragma once
#include <string>
#include <vector>

#include "CommonLibrary/MixDownOutcome.h"

// The suite's mix-down program, which the player starts to turn a recorded
// day into one MP3 file:
//   Drennick <archive root> <location> <YYYYMMDD> <output folder>
// It exits with 0 when the file is written with the whole day, 2 when it is
// written but something of the day was left out, -1 (seen as 255, read back
// as -1) when the session cannot be opened or holds nothing, and 1 when the
// output cannot be written. It is started by absolute path with an argument
// vector; no text of ours is ever parsed as a command line.
inline constexpr const char* kMixDownProgramName = "Drennick";

// The program's path in programFolder (the player's own folder when empty)
// in *path, whatever the result; true when a regular file of that name is
// there.
bool FindMixDownProgram(const std::string& programFolder, std::string* path);

// The four arguments, in the program's order.
std::vector<std::string> MixDownArguments(const std::string& root, const std::string& location,
                                          const std::string& date, const std::string& outputFolder);

// "YYYYMMDD".
std::string MixDownDate(int year, int month, int day);

// What an exit code means, for the user ("" for 0; -2 when the program could
// not be started): mixdownoutcome::ExitMeaning.

// Runs the program on a copied session's root and waits for it (on the
// calling worker, never the GUI thread). True when it ended with 0; then,
// with deleteCopyRoot, the copy root is removed with everything in it. Any
// other end keeps the copy root; *exitCode gives the code (-2 when the
// program could not be started or is missing).
bool MixDownCopiedSession(const std::string& programFolder, const std::string& copyRoot, const std::string& location,
                          const std::string& date, const std::string& outputFolder, bool deleteCopyRoot,
                          int* exitCode);

// Removes a copy root the copy made for a mix-down, with everything in it
// (a symbolic link inside is removed, never followed).
void RemoveCopyRoot(const std::string& copyRoot);
