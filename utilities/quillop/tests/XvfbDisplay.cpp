/*
 * Runs xdotool and ImageMagick's import as child processes to drive and inspect windows on an Xvfb
 * server that XvfbDisplay starts. The constructor puts the new display's number in this process's
 * environment, and the free functions reach the server only through that variable, so they need a
 * live object whose Ok() is true. Key and text input first passes through Focus, while the queries
 * read what xdotool prints.
 */
#include "utilities/quillop/tests/XvfbDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace testsupport {
namespace {

// True only when xdotool starts, ends within the wait and exits with 0; a search that matches no
// window exits nonzero.
bool Xdotool(const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess xdotool;
    return xdotool.Start("/usr/bin/xdotool", arguments) && xdotool.Wait(60000) && xdotool.ExitCode() == 0;
}

// A window found can be gone before it takes the focus (a program's main
// window hidden while its box shows under the same title): search again.
bool Focus(const std::string& title) {
    for (int attempt = 0; attempt < 10; ++attempt)
        if (Xdotool({"search", "--sync", "--onlyvisible", "--name", title, "windowfocus", "--sync"})) return true;
    return false;
}

// xdotool's standard output, through a file beside the display's.
bool XdotoolText(const std::vector<std::string>& arguments, std::string* text) {
    const TempDir dir;
    const std::string file = dir.file("out");
    std::string command = "exec /usr/bin/xdotool";
    for (const std::string& a : arguments) {
        std::string quoted = "'";
        // A single quote can't stand inside a single-quoted shell word, so it closes the word,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    plat::proc::ChildProcess xdotool;
    if (!xdotool.Start("/bin/sh", {"-c", command + " > '" + file + "'"}) || !xdotool.Wait(60000) ||
        xdotool.ExitCode() != 0)
        return false;
    *text = ReadWholeFile(file);
    return true;
}

// Reads the number after the first "name=" in the text: "WIDTH=640" gives 640 for WIDTH. A missing
// name gives -1.
int ShellValue(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
}

}  // namespace

bool WindowShown(const std::string& title) { return Xdotool({"search", "--onlyvisible", "--name", title}); }

bool FindWindowGeometry(const std::string& title, WindowGeometry* geometry) {
    std::string text;
    // --sync waits for a matching window to appear, where WindowShown answers at once.
    if (!XdotoolText({"search", "--sync", "--onlyvisible", "--name", title, "getwindowgeometry", "--shell"}, &text))
        return false;
    geometry->x = ShellValue(text, "X");
    geometry->y = ShellValue(text, "Y");
    geometry->width = ShellValue(text, "WIDTH");
    geometry->height = ShellValue(text, "HEIGHT");
    // A missing size reads as -1 and fails here; x and y aren't checked, as a window may stand at
    // negative coordinates.
    return geometry->width > 0 && geometry->height > 0;
}

bool ScreenSize(int* width, int* height) {
    std::string text;
    return XdotoolText({"getdisplaygeometry"}, &text) && std::sscanf(text.c_str(), "%d %d", width, height) == 2;
}

bool XvfbDisplay::ToolsInstalled() {
    return std::filesystem::exists("/usr/bin/Xvfb") && std::filesystem::exists("/usr/bin/xdotool");
}

XvfbDisplay::XvfbDisplay(const std::string& folder, const std::string& screen) {
    if (!ToolsInstalled()) {
        why_ = "Xvfb or xdotool is not installed";
        return;
    }
    // Xvfb names its display through a descriptor.
    const std::string displayFile = folder + "/display";
    // exec puts Xvfb in the shell's place, so xvfb_ holds the server itself and Terminate reaches
    // it.
    if (!xvfb_.Start("/bin/sh", {"-c", "exec /usr/bin/Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>'" +
                                           displayFile + "' 2>/dev/null"})) {
        why_ = "Xvfb did not start";
        return;
    }
    // The closing newline shows that the whole number is written; without this check "12" could be
    // read as "1".
    if (!WaitUntil([&] {
            const std::string text = ReadWholeFile(displayFile);
            return !text.empty() && text.back() == '\n';
        })) {
        why_ = "Xvfb named no display";
        return;
    }
    std::string display = ReadWholeFile(displayFile);
    display.pop_back();
    // Saved only once the display is up, so after an earlier failure the destructor has nothing to
    // restore. nullopt marks a variable that was unset, as distinct from one set to empty.
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        before_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ok_ = setenv("DISPLAY", (":" + display).c_str(), 1) == 0 && setenv("QT_QPA_PLATFORM", "xcb", 1) == 0;
    if (!ok_) why_ = "DISPLAY could not be set";
}

XvfbDisplay::~XvfbDisplay() {
    if (xvfb_.IsRunning()) xvfb_.Terminate(5000);
    for (const auto& [name, value] : before_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

bool XvfbDisplay::SaveScreen(const std::string& path) {
    if (!std::filesystem::exists("/usr/bin/import")) return false;
    std::error_code ignored;
    // A failure here is ignored because import then can't write the picture and its exit code
    // tells.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    plat::proc::ChildProcess import;
    return import.Start("/usr/bin/import", {"-window", "root", path}) && import.Wait(60000) &&
           import.ExitCode() == 0;
}

// --clearmodifiers lifts held modifiers while key is sent, so one held by HoldKeyIn doesn't
// combine with it.
bool PressKeyIn(const std::string& title, const std::string& key) {
    return Focus(title) && Xdotool({"key", "--clearmodifiers", key});
}

bool TypeIn(const std::string& title, const std::string& text) {
    return Focus(title) && Xdotool({"type", "--delay", "20", text});
}

bool HoldKeyIn(const std::string& title, const std::string& key) { return Focus(title) && Xdotool({"keydown", key}); }

bool ReleaseKeyIn(const std::string& title, const std::string& key) { return Focus(title) && Xdotool({"keyup", key}); }

}  // namespace testsupport
