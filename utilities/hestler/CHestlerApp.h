#pragma once

// Hestler: the startup manager. Runs "Open a session for recording or
// playback" and ends with it; no arguments are read. Exit code 0.
class CHestlerApp {
public:
    int Run(int argc, char** argv);
};
