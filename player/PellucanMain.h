#pragma once
#include <functional>
#include <string>
#include <vector>

class VindrelUserInterface;

// The player and sealer's start, run and close, as a function: the program's
// main and the tests call it with a Qt application already made.
struct PellucanOptions {
    // The skin's name in the program's resource archive.
    std::string backgroundImage = "Graphics\\Vindrel_wAnnotator.png";
    // Runs before the window is made and its threads start (tests point it
    // at their own devices).
    std::function<void(VindrelUserInterface&)> configure;
    // Runs once the window is up (tests look at it, then close it).
    std::function<void(VindrelUserInterface&)> started;
};

// arguments: the command line without the program's name. Returns the
// exit code, 0 in every case (the error box says what went wrong).
int RunPellucan(const std::vector<std::string>& arguments, const PellucanOptions& options = {});

// The open-file limit the player needs (many channel files at once).
inline constexpr int kOpenFileLimit = 2048;
// Raises the soft limit to at least want (within the hard limit); the limit
// now in effect.
long RaiseOpenFileLimit(long want);
