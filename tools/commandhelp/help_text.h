#pragma once
#include <string>
#include <string_view>
#include <vector>

// A program's help as its author writes it (<program>.help beside the
// program's sources): the text `--help` prints, read into its parts so that
// the manual page can be made of the same words (tools/commandhelp/README.md
// shows the form).
//
//   Drennick - mix one recorded day of a location down to one MP3 file
//
//   Usage: Drennick <root> <location> <YYYYMMDD> <output folder>
//
//   A paragraph of what the program does (lines up to a blank one).
//
//   Arguments:
//     <root>        what it is; a description goes on below
//                   on lines indented deeper than the term
//     --long-option-alone
//                   a term too long for the column stands on its own line
//
//   Exit status:
//     0             ...
//
// The first line names the program and says what it does; "Usage:" lines
// follow (a line indented below them that starts with the name is one more
// form, any other continues the form before it); then the description's
// paragraphs; then sections, each a line "Title:" at the left margin with
// items indented by two spaces (term, two or more spaces, text) and
// paragraphs at the left margin. Only printable ASCII, no tabs.
namespace commandhelp {

// An item of a section (a term and its text), or a paragraph (no term).
struct Block {
    std::string term;
    std::string text;  // the block's lines joined by single spaces
};

struct Section {
    std::string title;  // "Exit status" (without the colon)
    std::vector<Block> blocks;
};

struct HelpText {
    std::string name;
    std::string summary;
    std::vector<std::string> usage;  // each form, without "Usage:"
    std::string usageText;           // the "Usage:" lines as written
    std::vector<Block> description;
    std::vector<Section> sections;
};

// Reads text; false with the line and what is wrong in *error.
bool Parse(std::string_view text, HelpText* out, std::string* error);

// The manual page (man(7) macros, section 1) of help: NAME, SYNOPSIS,
// DESCRIPTION and one section per section of the text, its title in capital
// letters. version and date (YYYY-MM-DD) go into the page's header.
std::string ManualPage(const HelpText& help, const std::string& version, const std::string& date);

}  // namespace commandhelp
