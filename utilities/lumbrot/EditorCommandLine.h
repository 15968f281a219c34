#pragma once
#include <optional>
#include <string>
#include <vector>

// The editor's command line. argv[1] is the hotkey file, taken whole (a
// path may hold "," or "~"); an argument beginning with "template," edits
// the template file named by the rest. A template editor started from
// another editor is given its starter's window as "--near x,y,w,h".
struct EditorCommandLine {
    static constexpr const char* kTemplatePrefix = "template,";
    static constexpr const char* kNearOption = "--near";
    static constexpr const char* kUsage =
        "Lumbrot edits a job's annotation hotkeys.\n"
        "Usage: Lumbrot <path of the job's Hotkeys.dat>\n"
        "       Lumbrot template,<path of a hotkey template> [--near x,y,width,height]\n"
        "       Lumbrot             (asks for the job in a window)\n";

    std::string hotkeyFile;
    bool templateMode = false;
    // The template's name: the file name without its final ".dat".
    std::string templateName;
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Rect> near;

    // False (with the usage text in *error) without a file argument.
    static bool Parse(const std::vector<std::string>& arguments, EditorCommandLine* out, std::string* error);
    // The arguments that start an editor on a template next to a window.
    static std::vector<std::string> ForTemplate(const std::string& templateFile, const std::optional<Rect>& near);
};
