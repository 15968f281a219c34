/*
 * Checks the text listing and the HTML report that a player::ChxSession writes of its annotations.
 * FillDay builds one fixed day of entries, and the tests write it to a string stream or a file and
 * compare the result with literal text or a stored listing. The last test hands the HTML to a
 * headless Chromium through RunToFile, first to read back the DOM and then to take a screenshot.
 * GOLDEN_DIR and SCREENSHOT_DIR have to come from the build.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

// POSIX leaves the declaration of environ to the program; RunToFile passes it on so that the child
// keeps this process's environment.
extern char** environ;

namespace {

using player::ChxAnnotation;
using player::ChxSession;
using testsupport::ReadWholeFile;

// Sets the 12-hour time and leaves the 24-hour text empty, as the reports compared here print the
// former. The tests hand the result to AddAnnotation and never delete it.
ChxAnnotation* Note(const std::string& labeldata, const std::string& event,
                    const std::string& time12, double t) {
    return new ChxAnnotation("clerk", "Speaker", labeldata, event, time12, "", "03/07/2023",
                             "Court 2", t, 0);
}

// The stored listing annotations.txt was made for exactly this day, so changing an entry means
// changing that file too. One entry has no speaker name, and one has an 80-character event, longer
// than the 75 columns to which the listing pads a short one.
void FillDay(ChxSession* s) {
    s->SetLocation("Court 2");
    s->SetDate(2023, 3, 7);
    s->AddAnnotation(Note("Mr. Smith", "Objection", "11:00:00 AM", 100.0));
    s->AddAnnotation(Note("Recorder", "Recording Started", "11:00:30 AM", 130.0));
    s->AddAnnotation(Note("", "Door opened", "11:01:00 AM", 160.0));
    s->AddAnnotation(Note("Ms. Long", std::string(80, 'x'), "11:02:00 AM", 220.0));
}

TEST(PlayerReports, TextListingMatchesTheStoredBytes) {
    ChxSession s;
    FillDay(&s);
    std::ostringstream out;
    EXPECT_TRUE(s.WriteAnnotationsAsText(&out, false));
    EXPECT_EQ(out.str(), ReadWholeFile(testsupport::SourceTreeFile(GOLDEN_DIR) + "/annotations.txt"));

    std::ostringstream noTime;
    EXPECT_TRUE(s.WriteAnnotationsAsText(&noTime, true));
    const std::string text = noTime.str();
    // rfind with position 0 can match only at the start, which makes this a prefix test. The date
    // comes from SetDate and is printed without leading zeros, unlike the 03/07/2023 text of the
    // entries.
    EXPECT_EQ(text.rfind("Session:Court 2\tDate:3/7/2023\r\nSpeaker\tEvent\r\n", 0), 0u) << text;
    std::string padded = "Door opened";
    // The event has 11 characters, and 64 spaces bring it to the padded width of 75. The doubled
    // \r is part of the expected format.
    padded.append(64, ' ').append("\r\r\n\r\r\n");
    EXPECT_NE(text.find(padded), std::string::npos);
    // No speaker or event of the day contains a capital AM, so a match could come only from a time
    // left in a row.
    EXPECT_EQ(text.find("AM"), std::string::npos);

    // A session without entries or location still succeeds and writes both header lines, with
    // nothing after the Session label.
    ChxSession empty;
    empty.SetDate(2023, 3, 7);
    std::ostringstream header;
    EXPECT_TRUE(empty.WriteAnnotationsAsText(&header, false));
    EXPECT_EQ(header.str(), "Session:\tDate:3/7/2023\r\nTime\tSpeaker\tEvent\r\n");
}

TEST(PlayerReports, HtmlReportWritesEveryRowWithTextsEscaped) {
    ChxSession s;
    FillDay(&s);
    // Replaces the location set by FillDay, so that the heading table has markup to escape as
    // well.
    s.SetLocation("Court <2>");
    s.AddAnnotation(Note("O'Brien & \"Co\"", "<b>bold</b>", "11:03:00 AM", 300.0));
    std::ostringstream out;
    EXPECT_TRUE(s.WriteHtmlReport(&out));
    const std::string html = out.str();
    EXPECT_EQ(html.rfind("<html><table border=\"1\"><th>Location</th><th>Date</th>"
                         "<tr><td>Court &lt;2&gt;</td><td>3/7/2023</td></tr></table><br>"
                         "<body><table border=\"1\"><th>Time</th><th>Speaker</th><th>Event</th>"
                         "<tr><td>03/07/2023  11:00:00 AM&nbsp;</td><td>&nbsp;Mr. Smith </td>"
                         "<td>&nbsp;Objection </td></tr>\r\n",
                         0),
              0u)
        << html;
    EXPECT_NE(html.find("Recording Started"), std::string::npos);
    EXPECT_NE(html.find("<td>&nbsp;O&#39;Brien &amp; &quot;Co&quot; </td>"
                        "<td>&nbsp;&lt;b&gt;bold&lt;/b&gt; </td></tr>\r\n"),
              std::string::npos)
        << html;
    // The closing tags are 22 characters long: 8 for the table and 7 each for body and html.
    EXPECT_EQ(html.substr(html.size() - 22), "</table></body></html>");

    ChxSession empty;
    std::ostringstream bare;
    EXPECT_TRUE(empty.WriteHtmlReport(&bare));
    const std::string tail = "<th>Time</th><th>Speaker</th><th>Event</th></table></body></html>";
    // Must hold before the next line, where a shorter report would make the unsigned subtraction
    // wrap and substr throw.
    ASSERT_GT(bare.str().size(), tail.size());
    EXPECT_EQ(bare.str().substr(bare.str().size() - tail.size()), tail);
}

// Runs a program with its standard output into a file; its exit code.
int RunToFile(const std::vector<std::string>& argv, const std::string& outPath) {
    // The file actions run in the child, so this process keeps its own output. Failure to start or
    // wait, and death by a signal, all give -1, which no normal exit code can equal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The list must end in a null pointer. The other pointers borrow the strings of argv, which
    // outlive the call.
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program. It returns an
    // error number instead of setting errno.
    const int started = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The report opened in a browser: markup inside annotations shows as text and
// no script of theirs runs. The screenshot is kept beside the test for a look.
TEST(PlayerReports, BrowserShowsMarkupInAnnotationsAsText) {
    const std::string chromium = "/usr/bin/chromium";
    ASSERT_TRUE(plat::fs::IsRegularFile(chromium)) << "chromium is in tools/debian-packages.txt";
    testsupport::TempDir dir;
    ChxSession s;
    FillDay(&s);
    s.AddAnnotation(Note("<i>Witness</i>",
                         "<script>document.title='ran'</script><b>bold</b> & more",
                         "11:03:00 AM", 300.0));
    const std::string page = dir.file("report.html");
    {
        // The inner scope closes the file, which flushes the report to disk before the browser
        // opens it.
        std::ofstream file(page, std::ios::binary);
        ASSERT_TRUE(s.WriteHtmlReport(&file));
    }
    // Shared by both runs; the profile lies in the temporary directory, apart from any profile of
    // the user.
    const std::vector<std::string> common{chromium,
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-background-networking",
                                          "--no-first-run",
                                          "--user-data-dir=" + dir.file("profile")};
    std::vector<std::string> dump = common;
    dump.push_back("--dump-dom");
    dump.push_back("file://" + page);
    ASSERT_EQ(RunToFile(dump, dir.file("dom.html")), 0);
    const std::string dom = ReadWholeFile(dir.file("dom.html"));
    // Shows that the page really loaded; on an empty dump the checks below for absent elements
    // would pass without proving anything.
    ASSERT_NE(dom.find("Objection"), std::string::npos) << dom;
    // The browser read the texts as text: they come back escaped, and no
    // element came from them.
    EXPECT_NE(dom.find("&lt;script&gt;document.title='ran'&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt; "
                       "&amp; more"),
              std::string::npos)
        << dom;
    EXPECT_NE(dom.find("&lt;i&gt;Witness&lt;/i&gt;"), std::string::npos);
    // The report writes no script of its own, so any script element would have come from an
    // annotation. The search for <b> cannot match <body> or <br>, because it includes the closing
    // bracket.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
    // Had the script run, setting document.title would have put a title element with this text
    // into the dumped DOM.
    EXPECT_EQ(dom.find("<title>ran"), std::string::npos);

    std::vector<std::string> shot = common;
    const std::string png = testsupport::BuildTreeFile(SCREENSHOT_DIR) + "/annotation_report.png";
    shot.push_back("--window-size=900,400");
    shot.push_back("--screenshot=" + png);
    shot.push_back("file://" + page);
    ASSERT_EQ(RunToFile(shot, dir.file("shot.log")), 0);
    uint64_t size = 0;
    EXPECT_TRUE(plat::fs::FileSize(png, &size));
    // Shows only that an image of some size was written, not what it looks like.
    EXPECT_GT(size, 1000u);
}

}  // namespace
