/*
 * Reads a program's help text into its parts and writes those parts out again as a manual page.
 * Parse hands the text to a Reader, which cuts it into lines, checks the bytes, takes the name and
 * the usage lines, and then sorts each further line by its indent into paragraphs, section titles
 * and items. ManualPage walks the filled HelpText and passes its words through Roff. An empty term
 * is what marks a block as a paragraph in both halves.
 */
#include "tools/commandhelp/help_text.h"

#include <cctype>

namespace commandhelp {
namespace {

std::string Trim(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    return std::string(text.substr(first, last - first));
}

// For a line that is empty or all spaces the result equals the line's length; Read and ReadUsage
// know a blank line by that.
size_t Indent(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

// Runs of spaces become one: the text's alignment means nothing on a page.
void AppendWords(std::string* to, std::string_view words) {
    for (char c : Trim(words)) {
        // Looks at what is already in *to, not only at words, so a run of spaces across two calls
        // also becomes one. A space at the very start is dropped.
        if (c == ' ' && (to->empty() || to->back() == ' ')) continue;
        to->push_back(c);
    }
}

void Join(std::string* to, std::string_view line) {
    if (!to->empty()) to->push_back(' ');
    AppendWords(to, line);
}

// "Exit status:" alone at the left margin, a few words with a capital first.
bool IsSectionTitle(std::string_view line) {
    // The length is tested first, so back() and line[0] are not reached for an empty line. A lone
    // ":" is no title.
    if (line.size() < 2 || line.back() != ':' || !std::isupper(static_cast<unsigned char>(line[0]))) return false;
    int words = 1;
    // Spaces are counted, not words: "Exit status:" has one and gives 2. A second colon rules the
    // line out.
    for (char c : line.substr(0, line.size() - 1)) {
        if (c == ':') return false;
        if (c == ' ') ++words;
    }
    return words <= 4;
}

class Reader {
public:
    // The lines are views into text, which must outlive the reader. A newline at the end adds no
    // empty line: "a\nb\n" gives two lines, and an empty text gives none.
    Reader(std::string_view text, HelpText* out, std::string* error) : out_(out), error_(error) {
        while (!text.empty()) {
            const size_t end = text.find('\n');
            lines_.push_back(text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }

    bool Read() {
        for (size_t i = 0; i < lines_.size(); ++i) {
            for (char c : lines_[i]) {
                // Bytes from 0x80 up are caught whether char is signed (they are negative, below
                // 0x20) or unsigned (above 0x7e).
                if (c < 0x20 || c > 0x7e) {
                    return Fail(i, c == '\t' ? "a tab (indent with spaces)" : "a byte that is no printable ASCII");
                }
            }
        }
        if (lines_.empty()) return Fail(0, "no text");
        const std::string_view first = lines_[0];
        const size_t dash = first.find(" - ");
        // The first " - " divides the line, so the summary may hold more of them. The name must be
        // one word at the left margin: "my demo - does" is refused.
        if (dash == std::string_view::npos || dash == 0 || Indent(first) > 0 ||
            first.substr(0, dash).find(' ') != std::string_view::npos || Trim(first.substr(dash + 3)).empty()) {
            return Fail(0, "the first line must be \"<program> - <what it does>\"");
        }
        out_->name = std::string(first.substr(0, dash));
        out_->summary = Trim(first.substr(dash + 3));
        size_t i = 1;
        if (i >= lines_.size() || !Trim(lines_[i]).empty()) return Fail(i, "a blank line must follow the first");
        ++i;
        if (i >= lines_.size() || lines_[i].rfind("Usage: ", 0) != 0) return Fail(i, "\"Usage: \" lines must come next");
        i = ReadUsage(i);
        std::vector<Block>* blocks = &out_->description;
        // Starts true because the usage lines end at the first line that is blank or not indented;
        // a title right below them thus counts as one.
        bool afterBlank = true;
        bool inParagraph = false;
        for (; i < lines_.size(); ++i) {
            const std::string_view line = lines_[i];
            const size_t indent = Indent(line);
            if (indent == line.size()) {
                afterBlank = true;
                inParagraph = false;
                continue;
            }
            // A title needs a blank line above it. Without one, a line such as "Note:" is taken as
            // paragraph text.
            if (indent == 0 && afterBlank && IsSectionTitle(line)) {
                out_->sections.push_back(Section{std::string(line.substr(0, line.size() - 1)), {}});
                // The pointer is set anew after each push_back, which may move the sections and
                // leave the old pointer dangling.
                blocks = &out_->sections.back().blocks;
                inParagraph = false;
            } else if (indent == 0) {
                // After an item inParagraph is false, so a line at the left margin opens a new
                // paragraph even with no blank line between.
                if (!inParagraph) blocks->push_back(Block{});
                Join(&blocks->back().text, line);
                inParagraph = true;
            } else if (indent == 2) {
                const std::string_view item = line.substr(2);
                // Two spaces end the term, so single ones may stand in it: "--root <folder>  the
                // root" gives "--root <folder>" and "the root". With no gap the whole line is the
                // term and its text comes from deeper lines. The item starts with a non-space, so
                // the term is never empty.
                const size_t gap = item.find("  ");
                Block block;
                block.term = Trim(item.substr(0, gap));
                if (gap != std::string_view::npos) AppendWords(&block.text, item.substr(gap));
                blocks->push_back(block);
                inParagraph = false;
            } else {
                // Reached for an indent of 1 or of 3 and more. The last block must be an item; a
                // blank line in between does not part the text from it.
                if (blocks->empty() || blocks->back().term.empty() || inParagraph) {
                    return Fail(i, "text indented deeper than an item, with no item above it");
                }
                Join(&blocks->back().text, line);
            }
            afterBlank = false;
        }
        // An empty section shows only once the whole text is read, so the message carries its
        // title, and the line named is the text's last.
        for (const Section& section : out_->sections) {
            if (section.blocks.empty()) return Fail(lines_.size() - 1, "the section \"" + section.title + "\" is empty");
        }
        return true;
    }

private:
    // Expects lines_[i] to begin with "Usage: ", whose 7 characters are cut off. Returns the index
    // of the first line that is not part of the usage, which Read goes on from.
    size_t ReadUsage(size_t i) {
        out_->usage.push_back(Trim(lines_[i].substr(7)));
        out_->usageText = std::string(lines_[i]) + "\n";
        for (++i; i < lines_.size() && Indent(lines_[i]) > 0 && Indent(lines_[i]) < lines_[i].size(); ++i) {
            const std::string form = Trim(lines_[i]);
            // The space after the name matters: for "demo", the line "demo2 x" is no new form but
            // goes on with the form before.
            if (form == out_->name || form.rfind(out_->name + " ", 0) == 0) {
                out_->usage.push_back(form);
            } else {
                out_->usage.back() += " " + form;
            }
            out_->usageText += std::string(lines_[i]) + "\n";
        }
        return i;
    }

    // Takes an index from 0 and reports it from 1. Returning false lets the callers fail in one
    // statement.
    bool Fail(size_t line, const std::string& what) {
        *error_ = "line " + std::to_string(line + 1) + ": " + what;
        return false;
    }

    std::vector<std::string_view> lines_;
    HelpText* out_;
    std::string* error_;
};

// Text as a line of roff: backslashes and hyphens written so that they show
// as typed (a command's "--help" copied from the page must work), and a
// line that would begin with a control character made plain text.
std::string Roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out.push_back(c);
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string Capitals(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void AppendBlocks(std::string* page, const std::vector<Block>& blocks) {
    bool first = true;
    for (const Block& block : blocks) {
        if (!block.term.empty()) {
            *page += ".TP\n\\fB" + Roff(block.term) + "\\fR\n";
            // An item without text writes nothing here, since a blank line in roff would show as a
            // gap.
            if (!block.text.empty()) *page += Roff(block.text) + "\n";
        } else {
            // The .SH above already starts a paragraph, so only later ones need .PP.
            if (!first) *page += ".PP\n";
            *page += Roff(block.text) + "\n";
        }
        first = false;
    }
}

}  // namespace

bool Parse(std::string_view text, HelpText* out, std::string* error) {
    // Filled aside and moved out at the end, so on failure *out keeps what it held and only *error
    // changes.
    HelpText help;
    if (!Reader(text, &help, error).Read()) return false;
    *out = std::move(help);
    return true;
}

std::string ManualPage(const HelpText& help, const std::string& version, const std::string& date) {
    std::string page = ".TH " + Roff(Capitals(help.name)) + " 1 \"" + date + "\" \"Tamberlo " + version +
                       "\" \"Tamberlo recording suite\"\n";
    page += ".SH NAME\n" + Roff(help.name) + " \\- " + Roff(help.summary) + "\n";
    page += ".SH SYNOPSIS\n";
    for (size_t i = 0; i < help.usage.size(); ++i) {
        // Without the break, roff would run the forms together into one line.
        if (i > 0) page += ".br\n";
        const std::string& form = help.usage[i];
        // A form that is the name alone has no space: substr then takes it whole and no second
        // line follows.
        const size_t space = form.find(' ');
        page += ".B " + Roff(form.substr(0, space)) + "\n";
        if (space != std::string::npos) page += Roff(Trim(form.substr(space))) + "\n";
    }
    if (!help.description.empty()) {
        page += ".SH DESCRIPTION\n";
        AppendBlocks(&page, help.description);
    }
    for (const Section& section : help.sections) {
        page += ".SH " + Roff(Capitals(section.title)) + "\n";
        AppendBlocks(&page, section.blocks);
    }
    return page;
}

}  // namespace commandhelp
