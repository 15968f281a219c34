#pragma once

// Lumbrot: the hotkey editor. Edits the hotkey file named by its argument
// (or, with "template,<path>", a hotkey template) and ends with its dialog.
// Exit code 0; 2 without an argument (the usage goes to standard error).
class CLumbrotApp {
public:
    int Run(int argc, char** argv);
};
