#pragma once

// Lumbrot: the hotkey editor. Edits the hotkey file named by its argument
// (or, with "template,<path>", a hotkey template) and ends with its dialog.
// Started without arguments it asks in a window for the job (or the hotkey
// file) to edit. Exit code 0; 2 for arguments that name no file (the usage
// goes to standard error).
class CLumbrotApp {
public:
    int Run(int argc, char** argv);
};
