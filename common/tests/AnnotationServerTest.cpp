// The common library's annotation server over a folder of day databases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "CommonLibrary/Annotation.h"
#include "common/AnnotationDatabase.h"
#include "common/AnnotationServer.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::TempDir;

const std::string kSep = "\x81";

std::string Database(const std::string& entries) { return "<database><annotations>" + entries + "</annotations></database>"; }

std::string Entry(int ts, const char* user, const char* labeldata, const char* text) {
    return "<annotation ts=\"" + std::to_string(ts) + "\" displaytime=\"\" displaytimemilitary=\"\" displaydate=\"\" user=\"" +
           user + "\" labeltitle=\"\" labeldata=\"" + labeldata + "\" index=\"0\" location=\"Court 1\">" + text +
           "</annotation>";
}

TEST(AnnotationServerTest, SessionsLocationsAndMergedAnswersOfAFolder) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    TempDir dir;
    // Two days of one location, one of another, a file without "~", a day
    // that is no date, and a file that is no database.
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("Court 1~20240301.xml"),
                                            Database(Entry(1709301600, "System", "Event", "Started 1") +
                                                     Entry(1709301700, "clerk", "Judge", "objection"))));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("Court 1~20240302.xml"),
                                            Database(Entry(1709388000, "System", "Event", "Started 2"))));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("Annex~20240302.xml"),
                                            Database(Entry(1709388100, "clerk", "Witness", "sworn in"))));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("notes.xml"), "<x/>"));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("Court 1~2024xx01.xml"), Database("")));
    ASSERT_TRUE(testsupport::WriteWholeFile(dir.file("Court 1~20240303.txt"), "not a database"));

    CAnnotationServer server(dir.path(), 0);
    EXPECT_EQ(server.GetServerType(), 0);
    ASSERT_EQ(server.GetLocationCount(), 2);
    EXPECT_EQ(server.GetLocation(0), "Annex");
    EXPECT_EQ(server.GetLocation(1), "Court 1");
    EXPECT_EQ(server.GetLocation(2), "");
    ASSERT_EQ(server.GetSessionCount(), 4);
    EXPECT_EQ(server.GetSession(4), nullptr);
    EXPECT_EQ(server.GetSession(-1), nullptr);
    EXPECT_EQ(server.GetSession(0)->Serialize(), "Annex" + kSep + "20240302" + kSep + dir.path());
    EXPECT_EQ(server.GetSession(1)->GetDate(), "20240301");
    ASSERT_NE(server.GetSession(1)->GetTime(), nullptr);
    EXPECT_EQ(*server.GetSession(1)->GetTime(), 1709269200);  // local midnight, New York
    EXPECT_EQ(server.GetSession(3)->GetDate(), "2024xx01");
    EXPECT_EQ(server.GetSession(3)->GetTime(), nullptr);

    // The system events of every real day, in session order; the bad day
    // contributes nothing.
    const std::string events = server.SerializeEvents("");
    const size_t bar = events.find('|');
    ASSERT_NE(bar, std::string::npos);
    EXPECT_EQ(CAnnotation(events.substr(0, bar)).event, "Started 1");
    EXPECT_EQ(CAnnotation(events.substr(bar + 1)).event, "Started 2");
    EXPECT_EQ(server.SerializeEvents("Annex"), "");

    EXPECT_EQ(server.BuildSessionListFromSearch("OBJECTION"), server.GetSession(1)->Serialize());
    EXPECT_EQ(server.BuildSessionListFromSearch(""), server.SerializeSessionLabels());

    // Serialize opens and caches; a day without a file answers "" and stays
    // cached as an empty database.
    EXPECT_NE(server.Serialize("Court 1", 1709301600, 0, 0, false).find("objection"), std::string::npos);
    EXPECT_EQ(server.Serialize("Court 1", 1709560800, false), "");  // 2024-03-04
    ASSERT_NE(server.GetDatabase("Court 1", 1709560800), nullptr);
    CAnnotation record(server.Serialize("Annex", 1709388100, false));
    EXPECT_TRUE(server.CheckIfExists(&record));
    CAnnotationDatabase* holder = server.GetDatabaseFromAnnotation(&record);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetLocation(), "Annex");
    server.RemoveDatabase(holder);
    EXPECT_EQ(server.GetDatabase("Annex", 1709388100), nullptr);

    // A copied session owns its own time.
    cSession copy(*server.GetSession(1));
    ASSERT_NE(copy.GetTime(), nullptr);
    EXPECT_NE(copy.GetTime(), server.GetSession(1)->GetTime());
    cSession fromText("Court 1~20240230~/x");  // 30 February names no day
    EXPECT_EQ(fromText.GetTime(), nullptr);
    EXPECT_EQ(fromText.GetRoot(), "/x");
    unsetenv("TZ");
    tzset();
}

}  // namespace
