/*
 * Turns the program's arguments into an EditorCommandLine and builds the arguments that start a
 * template editor, so both ends of that call agree on the format.
 */
#include "utilities/lumbrot/EditorCommandLine.h"

#include <cstdio>

#include "platform/fmt/c_format.h"
#include "platform/fs/path.h"

bool EditorCommandLine::Parse(const std::vector<std::string>& arguments, EditorCommandLine* out, std::string* error) {
    EditorCommandLine line;
    if (arguments.empty() || arguments[0].empty()) {
        *error = kUsage;
        return false;
    }
    const std::string& file = arguments[0];
    const std::string prefix = kTemplatePrefix;
    // "template," with nothing after it is taken as an ordinary file name.
    if (file.compare(0, prefix.size(), prefix) == 0 && file.size() > prefix.size()) {
        line.templateMode = true;
        line.hotkeyFile = file.substr(prefix.size());
        std::string name = plat::path::FileName(line.hotkeyFile);
        // "a.dat" gives the name "a"; other endings stay.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".dat") == 0) name.resize(name.size() - 4);
        line.templateName = name;
    } else {
        line.hotkeyFile = file;
    }
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != kNearOption) continue;
        Rect r;
        char end = 0;
        // The %c catches trailing text: "10,20,600,400" converts 4 values and is taken,
        // "10,20,600,400x" converts 5 and is ignored, as is a width or height of 0.
        if (std::sscanf(arguments[i + 1].c_str(), "%d,%d,%d,%d%c", &r.x, &r.y, &r.width, &r.height, &end) == 4 &&
            r.width > 0 && r.height > 0) {
            line.near = r;
        }
    }
    *out = line;
    return true;
}

std::vector<std::string> EditorCommandLine::ForTemplate(const std::string& templateFile,
                                                        const std::optional<Rect>& near) {
    std::vector<std::string> arguments = {kTemplatePrefix + templateFile};
    if (near) {
        arguments.push_back(kNearOption);
        arguments.push_back(plat::Format("%d,%d,%d,%d", near->x, near->y, near->width, near->height));
    }
    return arguments;
}
