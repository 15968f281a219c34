// tamberlo-command-help <program> <program.help> <header> <manual page> <version> <date>
// The build's step from a program's help text to what carries it: a header
// with the text `--help` prints and the "Usage:" lines the program prints
// after a bad command line (kProgramHelp, kProgramUsage), and the program's
// manual page. A text that does not read fails the build, naming its line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/commandhelp/help_text.h"

namespace {

constexpr const char* kDelimiter = "tamberlo-help";

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "tamberlo-command-help: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

std::string RawString(const std::string& text) { return std::string("R\"") + kDelimiter + "(" + text + ")" + kDelimiter + "\""; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: tamberlo-command-help <program> <program.help> <header> <manual page> <version> <date>\n");
        return 2;
    }
    const std::string program = argv[1], source = argv[2], header = argv[3], page = argv[4];
    std::ifstream in(source, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "%s: cannot read it\n", source.c_str());
        return 1;
    }
    std::string text = read.str();
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    commandhelp::HelpText help;
    std::string error;
    if (!commandhelp::Parse(text, &help, &error)) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    if (help.name != program) {
        std::fprintf(stderr, "%s:1: the text is the help of \"%s\", not of %s\n", source.c_str(), help.name.c_str(),
                     program.c_str());
        return 1;
    }
    if (text.find(std::string(")") + kDelimiter) != std::string::npos) {
        std::fprintf(stderr, "%s: the text holds \")%s\"\n", source.c_str(), kDelimiter);
        return 1;
    }
    const std::string code = "// Made by tamberlo-command-help from " + program +
                             ".help at the build: change that file, not this one.\n"
                             "#pragma once\n\n"
                             "inline constexpr char kProgramHelp[] = " + RawString(text) + ";\n"
                             "inline constexpr char kProgramUsage[] = " + RawString(help.usageText) + ";\n";
    return WriteFile(header, code) && WriteFile(page, commandhelp::ManualPage(help, argv[5], argv[6])) ? 0 : 1;
}
