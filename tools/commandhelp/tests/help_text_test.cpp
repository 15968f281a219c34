// The programs' help texts and the manual pages made of them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/commandhelp/help_text.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace commandhelp {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Every form the texts use: usage forms that wrap and that start anew,
// paragraphs over several lines, items with their text beside or below a
// long term, a paragraph inside a section, and characters roff would take
// for its own.
constexpr const char* kHelp =
    "tamberlo-demo - show what a help text holds\n"
    "\n"
    "Usage: tamberlo-demo --root <folder> [--seconds N]\n"
    "         [--fps N]\n"
    "       tamberlo-demo template,<path>\n"
    "\n"
    "Records a demo into <folder>; the\n"
    "options below    change it.\n"
    "\n"
    ".dat files and 'quoted' lines stay text.\n"
    "\n"
    "Options:\n"
    "  --root <folder>  the recordings root, as in C:\\Recorded Content\n"
    "                   or ~/Recorded Content\n"
    "  --video-format MJPG|YUY2\n"
    "                   the camera's format\n"
    "\n"
    "Exit status:\n"
    "  0                done\n"
    "  2                bad arguments\n"
    "A paragraph after the items.\n";

// Takes the sample apart field by field, so a failure points at the part misread. The ASSERT lines
// on the sizes guard the indexing below them.
TEST(HelpText, ReadsTheNameTheUsageTheDescriptionAndEachSection) {
    HelpText help;
    std::string error;
    ASSERT_TRUE(Parse(kHelp, &help, &error)) << error;
    EXPECT_EQ(help.name, "tamberlo-demo");
    EXPECT_EQ(help.summary, "show what a help text holds");
    // "[--fps N]" does not begin with the program's name, so it joins the form above by one space.
    // The third line does, and becomes a form of its own.
    EXPECT_EQ(help.usage, (std::vector<std::string>{"tamberlo-demo --root <folder> [--seconds N] [--fps N]",
                                                    "tamberlo-demo template,<path>"}));
    // Unlike the joined forms, this keeps the line breaks and the indent, as a program prints it
    // after a bad command line.
    EXPECT_EQ(help.usageText,
              "Usage: tamberlo-demo --root <folder> [--seconds N]\n"
              "         [--fps N]\n"
              "       tamberlo-demo template,<path>\n");
    ASSERT_EQ(help.description.size(), 2u);
    // Two source lines become one, and the four spaces after "below" shrink to one.
    EXPECT_EQ(help.description[0].text, "Records a demo into <folder>; the options below change it.");
    EXPECT_EQ(help.description[1].text, ".dat files and 'quoted' lines stay text.");
    ASSERT_EQ(help.sections.size(), 2u);
    const Section& options = help.sections[0];
    EXPECT_EQ(options.title, "Options");
    ASSERT_EQ(options.blocks.size(), 2u);
    EXPECT_EQ(options.blocks[0].term, "--root <folder>");
    // The text starts beside the term and goes on from the deeper line below it; the backslash
    // comes through untouched, as escaping belongs to the page.
    EXPECT_EQ(options.blocks[0].text, "the recordings root, as in C:\\Recorded Content or ~/Recorded Content");
    // The term has only single spaces, so nothing on its line is taken for text; all of it comes
    // from the next line.
    EXPECT_EQ(options.blocks[1].term, "--video-format MJPG|YUY2");
    EXPECT_EQ(options.blocks[1].text, "the camera's format");
    const Section& exit = help.sections[1];
    EXPECT_EQ(exit.title, "Exit status");
    ASSERT_EQ(exit.blocks.size(), 3u);
    EXPECT_EQ(exit.blocks[1].term, "2");
    EXPECT_EQ(exit.blocks[1].text, "bad arguments");
    // An empty term marks the paragraph. It follows the last item without a blank line and still
    // does not join that item's text.
    EXPECT_EQ(exit.blocks[2].term, "");
    EXPECT_EQ(exit.blocks[2].text, "A paragraph after the items.");
}

// Each row breaks one rule of the form and states a piece of the message it must give: the line
// number, or for the empty section the words with its title.
TEST(HelpText, RefusesATextOutOfFormNamingTheLine) {
    const std::string usage = "demo - what it does\n\nUsage: demo\n";
    struct Case {
        const char* name;
        std::string text;
        const char* line;
    } cases[] = {
        {"no summary", "demo\n\nUsage: demo\n", "line 1:"},
        {"a name with a space", "my demo - does\n\nUsage: demo\n", "line 1:"},
        {"no blank line", "demo - does\nUsage: demo\n", "line 2:"},
        {"no usage", "demo - does\n\nRecords.\n", "line 3:"},
        {"a tab", usage + "\nOptions:\n  -x\tan option\n", "line 6:"},
        {"a byte that is no ASCII", usage + "\nR\xc3\xa9sum\xc3\xa9.\n", "line 5:"},
        {"deep text without an item", usage + "\nOptions:\n      floating text\n", "line 6:"},
        {"deep text below a paragraph", usage + "\nText.\n      floating text\n", "line 6:"},
        {"an empty section", usage + "\nFiles:\n", "the section \"Files\" is empty"},
        {"empty", "", "line 1:"},
    };
    for (const Case& c : cases) {
        HelpText help;
        std::string error;
        // EXPECT, not ASSERT, so that one wrong row does not hide the rest; the row's name goes
        // into the message.
        EXPECT_FALSE(Parse(c.text, &help, &error)) << c.name;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.name << ": " << error;
    }
}

// Compares the page as a whole, so an added, lost or moved macro line fails too, not only a wrong
// word.
TEST(ManualPage, HoldsEveryPartWithTheTextEscapedForRoff) {
    HelpText help;
    std::string error;
    ASSERT_TRUE(Parse(kHelp, &help, &error)) << error;
    // The version and date are fixed here because both go into the .TH line compared below.
    const std::string page = ManualPage(help, "0.1.0", "2026-12-16");
    // The points to watch: the first paragraph has no .PP, the second does. ".dat" gets \& in
    // front, or roff would take the line for a request, while the quotes inside that line stay as
    // they are. The backslash in C:\Recorded turns into \e, and each hyphen into \-.
    EXPECT_EQ(page,
              ".TH TAMBERLO\\-DEMO 1 \"2026-12-16\" \"Tamberlo 0.1.0\" \"Tamberlo recording suite\"\n"
              ".SH NAME\n"
              "tamberlo\\-demo \\- show what a help text holds\n"
              ".SH SYNOPSIS\n"
              ".B tamberlo\\-demo\n"
              "\\-\\-root <folder> [\\-\\-seconds N] [\\-\\-fps N]\n"
              ".br\n"
              ".B tamberlo\\-demo\n"
              "template,<path>\n"
              ".SH DESCRIPTION\n"
              "Records a demo into <folder>; the options below change it.\n"
              ".PP\n"
              "\\&.dat files and 'quoted' lines stay text.\n"
              ".SH OPTIONS\n"
              ".TP\n"
              "\\fB\\-\\-root <folder>\\fR\n"
              "the recordings root, as in C:\\eRecorded Content or ~/Recorded Content\n"
              ".TP\n"
              "\\fB\\-\\-video\\-format MJPG|YUY2\\fR\n"
              "the camera's format\n"
              ".SH EXIT STATUS\n"
              ".TP\n"
              "\\fB0\\fR\n"
              "done\n"
              ".TP\n"
              "\\fB2\\fR\n"
              "bad arguments\n"
              ".PP\n"
              "A paragraph after the items.\n");
}

// What lintian does with a package's pages: man reads the page with its
// warnings on, and says nothing. Shown, the commands read as typed (ASCII
// hyphens), so that one copied from the page works.
TEST(ManualPage, ManReadsItWithoutAWarning) {
    // Skipped rather than failed where the command is missing, since the page itself is then not
    // tested.
    if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    HelpText help;
    std::string error;
    ASSERT_TRUE(Parse(kHelp, &help, &error)) << error;
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("tamberlo-demo.1"), ManualPage(help, "0.1.0", "2026-12-16")));
    // Quoted for the shell once and used in both commands below; the folder's path must hold no
    // single quote.
    const std::string page = "'" + dir.file("tamberlo-demo.1") + "'";
    // Only the warnings matter in this run: standard error goes to a file and the formatted output
    // is thrown away.
    const std::string check = "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + page +
                              " 2>'" + dir.file("warnings") + "' >/dev/null";
    ASSERT_EQ(std::system(check.c_str()), 0);
    // The exit status does not tell of warnings, so the file must be empty as well.
    EXPECT_EQ(ReadWholeFile(dir.file("warnings")), "");
    // A second run for the text as a reader sees it. The wide page keeps a usage form on one line,
    // so that the search below can find it whole.
    const std::string show = "LC_ALL=C.UTF-8 MANWIDTH=200 man -l " + page + " >'" + dir.file("shown") + "' 2>&1";
    ASSERT_EQ(std::system(show.c_str()), 0);
    // The UTF-8 locale makes this test bite: there roff can show a bare hyphen as another
    // character than the ASCII one, and the search would miss it. It also shows that the name and
    // the rest of the form, two lines in the source, are set as one.
    EXPECT_NE(ReadWholeFile(dir.file("shown")).find("tamberlo-demo --root <folder> [--seconds N] [--fps N]"),
              std::string::npos)
        << ReadWholeFile(dir.file("shown"));
}

// The build's tool: a text read whole into the program's header, and a text
// of another program refused.
TEST(CommandHelpTool, WritesTheHeaderAndThePageAndRefusesAnotherProgramsText) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("tamberlo-demo.help"), kHelp));
    const std::string tool = testsupport::BuildTreeFile(COMMAND_HELP_TOOL);
    // Runs the tool on the same help text under the given program name. The name is not quoted, so
    // it must be a plain word. Each run overwrites the errors file, which must be read before the
    // next one.
    auto run = [&](const std::string& program) {
        const std::string command = "'" + tool + "' " + program + " '" + dir.file("tamberlo-demo.help") + "' '" +
                                    dir.file("demo.help.h") + "' '" + dir.file("demo.1") +
                                    "' 0.1.0 2026-12-16 2>'" + dir.file("errors") + "'";
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code. A shell that did not exit normally
        // gives -1, which matches neither expected value.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("tamberlo-demo"), 0) << ReadWholeFile(dir.file("errors"));
    const std::string header = ReadWholeFile(dir.file("demo.help.h"));
    // The sample is put between the raw string's delimiters unchanged: the header must hold it
    // byte for byte, with its backslash not doubled.
    std::string help = "kProgramHelp[] = R\"tamberlo-help(";
    help.append(kHelp).append(")tamberlo-help\";");
    EXPECT_NE(header.find(help), std::string::npos) << header;
    // The usage text keeps its wrapped lines and ends in a newline, which therefore stands before
    // the closing delimiter.
    EXPECT_NE(header.find("kProgramUsage[] = R\"tamberlo-help(Usage: tamberlo-demo --root <folder> [--seconds N]\n"
                          "         [--fps N]\n"
                          "       tamberlo-demo template,<path>\n)tamberlo-help\";"),
              std::string::npos)
        << header;
    // rfind from position 0 tests the beginning of the page only; the whole page is compared in
    // the ManualPage test.
    EXPECT_EQ(ReadWholeFile(dir.file("demo.1")).rfind(".TH TAMBERLO\\-DEMO 1 \"2026-12-16\"", 0), 0u);

    // The text names tamberlo-demo, so the tool stops at the comparison of names with exit code 1,
    // before it writes either file.
    EXPECT_EQ(run("Drennick"), 1);
    EXPECT_NE(ReadWholeFile(dir.file("errors")).find("not of Drennick"), std::string::npos);
}

}  // namespace
}  // namespace commandhelp
