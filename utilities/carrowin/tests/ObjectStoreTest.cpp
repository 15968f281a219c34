// The object-store client and its helpers against the test store, which
// checks every request's signature with an independent signer; the readers
// of the store's answers; where the keys may come from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/carrowin/ObjectStoreHelpers.h"
#include "utilities/carrowin/tests/ObjectStoreTestServer.h"

namespace {

using namespace carrowintest;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

ObjectStoreCredentials TestKeys(const std::string& secret = kSecretAccessKey) {
    ObjectStoreCredentials keys;
    keys.Set(kAccessKeyId, secret);
    return keys;
}

bool AllSigned(const std::vector<std::string>& requests) {
    return !requests.empty() && std::all_of(requests.begin(), requests.end(), [](const std::string& line) {
        return line.size() > 7 && line.compare(line.size() - 7, 7, " signed") == 0;
    });
}

class ObjectStoreAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        StoreBucket releases;
        releases.fillerCount = 1500;
        releases.objects = {
            {"notes/read me & <this>.txt", "", std::string("Opening statement\0binary tail", 29),
             "2026-11-30T23:59:59Z", ""},
            {"unicode/Zürich+plan=1 ~(a).txt", "", "Grüezi", "2026-12-02T10:00:00.500Z", ""},
            {"releases/../setup.sh", "", "climbs", "2026-12-03T10:00:00Z", ""},
            {"broken/half.bin", "", std::string(10000, 'h'), "2026-12-03T10:00:00Z", "truncate"},
            {"broken/redirected.bin", "", "elsewhere", "2026-12-03T10:00:00Z", "redirect"},
            {"moved/here.bin", "", "followed", "2026-12-03T10:00:00Z", "redirect_here"},
            {"broken/unmeasured.bin", "", "no length", "2026-12-03T10:00:00Z", "chunked"},
            {"broken/wordy.bin", "", "error", "2026-12-03T10:00:00Z", "huge_error"},
        };
        StoreBucket archive;
        archive.name = "archive";
        scenario_.buckets = {releases, archive};
        ASSERT_TRUE(server_.Start(scenario_, dir_.path()));
    }
    ObjectStoreClient Client(const std::string& secret = kSecretAccessKey) {
        return ObjectStoreClient({server_.Endpoint(), kRegion}, TestKeys(secret));
    }

    testsupport::TempDir dir_;
    StoreScenario scenario_;
    ObjectStoreTestServer server_;
};

TEST_F(ObjectStoreAgainstServer, ListsEveryKeyAcrossPagesWithSignedRequests) {
    ObjectStoreClient client = Client();
    std::vector<std::string> keys;
    std::ostringstream out;
    ASSERT_TRUE(ListBucketObjects("releases", client, &keys, out)) << out.str();
    ASSERT_EQ(keys.size(), 1508u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(out.str().rfind("Objects in bucket 'releases':\n\nbroken/half.bin\n", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\nunicode/Zürich+plan=1 ~(a).txt\n"), std::string::npos);
    // Two pages: the second asked for with the first one's token.
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("continuation-token="), std::string::npos);
    EXPECT_TRUE(AllSigned(requests)) << requests[0];

    double time = 0;
    std::ostringstream found;
    ASSERT_TRUE(FindObjectLastModified("unicode/Zürich+plan=1 ~(a).txt", "releases", client, &time, found));
    EXPECT_DOUBLE_EQ(time, 1796205600.5);  // 2026-12-02T10:00:00.500Z
    const std::string foundText = found.str();
    EXPECT_EQ(std::count(foundText.begin(), foundText.end(), '\n'), 1507);
    std::ostringstream missing;
    EXPECT_FALSE(FindObjectLastModified("nothing/here", "releases", client, &time, missing));
    const std::string missingText = missing.str();
    EXPECT_EQ(std::count(missingText.begin(), missingText.end(), '\n'), 1508);
}

TEST_F(ObjectStoreAgainstServer, FindsBucketsAndShowsAndDownloadsObjects) {
    ObjectStoreClient client = Client();
    std::ostringstream out;
    EXPECT_TRUE(FindBucket(client, "releases", out));
    EXPECT_FALSE(FindBucket(client, "Releases", out));
    EXPECT_EQ(out.str(),
              "Looking for a bucket named 'releases'...\nFound the bucket.\n"
              "Looking for a bucket named 'Releases'...\nCould not find the bucket.\n");

    std::ostringstream shown;
    EXPECT_TRUE(ShowObjectStart("notes/read me & <this>.txt", "releases", client, shown));
    EXPECT_EQ(shown.str(), "Beginning of file contents:\nOpening statement\n");

    const std::string local = dir_.file("plan.txt");
    std::ostringstream downloaded;
    ASSERT_TRUE(DownloadObject("releases", "unicode/Zürich+plan=1 ~(a).txt", client, local, downloaded));
    EXPECT_EQ(ReadWholeFile(local), "Grüezi");
    EXPECT_FALSE(plat::fs::Exists(local + ".part"));
    // The object's bytes are not echoed.
    EXPECT_EQ(downloaded.str().find("Grüezi"), std::string::npos) << downloaded.str();
    // A key with a "." step is a name of the store, sent as it is.
    ASSERT_TRUE(DownloadObject("releases", "releases/../setup.sh", client, local, downloaded));
    EXPECT_EQ(ReadWholeFile(local), "climbs");
    // A redirect on the endpoint's own host is followed, signed again.
    ASSERT_TRUE(DownloadObject("releases", "moved/here.bin", client, local, downloaded)) << downloaded.str();
    EXPECT_EQ(ReadWholeFile(local), "followed");
    const auto requests = server_.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2], "GET /releases/moved/here.bin 307 signed");
    EXPECT_EQ(requests.back(), "GET /releases/moved/here.bin?redirected=1 200 signed");
    EXPECT_TRUE(AllSigned(requests));
}

TEST_F(ObjectStoreAgainstServer, FailedDownloadsLeaveNoPartAndTheOldFileAlone) {
    ObjectStoreClient client = Client();
    const std::string local = dir_.file("kept.bin");
    ASSERT_TRUE(WriteWholeFile(local, "the earlier file"));
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"broken/half.bin", "Error: GetObject: NetworkError: the answer ended after 5000 of its 10000 bytes"},
        {"broken/redirected.bin", "Error: GetObject: RedirectRefused: the store sent the request on to another host"},
        {"no/such/key", "Error: GetObject: NoSuchKey: The specified key does not exist."},
        {"broken/unmeasured.bin", "Error: GetObject: InvalidResponse: the object's answer declares no length"},
        {"broken/wordy.bin", "Error: GetObject: InvalidResponse: the error answer is larger than 65536 bytes"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_FALSE(DownloadObject("releases", c.key, client, local, out)) << c.key;
        EXPECT_EQ(out.str().rfind(c.text, 0), 0u) << out.str();
        EXPECT_EQ(ReadWholeFile(local), "the earlier file") << c.key;
        EXPECT_FALSE(plat::fs::Exists(local + ".part")) << c.key;
    }
    // A part that cannot be made: a folder stands at its name.
    ASSERT_TRUE(plat::fs::CreateDirectories(local + ".part"));
    std::ostringstream out;
    EXPECT_FALSE(DownloadObject("releases", "unicode/Zürich+plan=1 ~(a).txt", client, local, out));
    EXPECT_EQ(out.str().rfind("Error: GetObject: WriteError: cannot create", 0), 0u) << out.str();
    EXPECT_EQ(ReadWholeFile(local), "the earlier file");
}

TEST_F(ObjectStoreAgainstServer, WrongKeysAndBadEndpointsAreRefusedWithTheirTexts) {
    ObjectStoreClient wrong = Client("not-the-secret");
    std::vector<std::string> keys;
    std::ostringstream out;
    EXPECT_FALSE(ListBucketObjects("releases", wrong, &keys, out));
    EXPECT_FALSE(FindBucket(wrong, "releases", out));
    EXPECT_EQ(out.str(),
              "Error: ListObjects: The request signature we calculated does not match the signature you provided.\n"
              "ListBuckets error: The request signature we calculated does not match the signature you provided.\n");
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(out.str().find("not-the-secret"), std::string::npos);

    struct Case {
        const char* endpoint;
        bool usable;
    } endpoints[] = {
        {"https://s3.eu-central-1.amazonaws.com", true},
        {"http://127.0.0.1:9", true},
        {"http://localhost:9/", true},
        {"http://[::1]:9", true},
        {"http://s3.eu-central-1.amazonaws.com", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://127.0.0.1", false},
        {"https://user:pass@store.example", false},
        {"not a url", false},
    };
    for (const Case& c : endpoints) {
        ObjectStoreClient client({c.endpoint, kRegion}, TestKeys());
        ObjectStoreError error;
        EXPECT_EQ(client.Usable(&error), c.usable) << c.endpoint << ": " << error.message;
    }
    ObjectStoreClient noRegion({server_.Endpoint(), ""}, TestKeys());
    ObjectStoreError error;
    EXPECT_FALSE(noRegion.Usable(&error));
}

TEST(ObjectStoreTls, AStoreWhoseCertificateTheSystemDoesNotTrustIsRefused) {
    testsupport::TempDir dir;
    StoreScenario scenario{{StoreBucket{}}, false, dir.file("store.crt"), dir.file("store.key")};
    ASSERT_TRUE(MakeSelfSignedCertificate(scenario.tlsCertificate, scenario.tlsKey));
    ObjectStoreTestServer server;
    ASSERT_TRUE(server.Start(scenario, dir.path()));
    ASSERT_EQ(server.Endpoint().rfind("https://", 0), 0u);
    ObjectStoreClient client({server.Endpoint(), kRegion}, TestKeys());
    std::vector<std::string> names;
    ObjectStoreError error;
    EXPECT_FALSE(client.ListBuckets(&names, &error));
    EXPECT_EQ(error.exceptionName, "TlsError");
    EXPECT_NE(error.message.find("certificate"), std::string::npos) << error.message;
    EXPECT_EQ(error.message.rfind("the secure connection (TLS) to '", 0), 0u) << error.message;
    EXPECT_TRUE(server.Requests().empty());
}

TEST(ObjectStoreListingReader, ReadsPagesAndRefusesWhatIsNoListing) {
    const std::string head =
        "<?xml version=\"1.0\"?><ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
    const std::string item =
        "<Contents><Key>a/b.deb</Key><LastModified>2026-12-01T08:30:15.250Z</LastModified>"
        "<Size>40</Size></Contents>";
    ObjectListingPage page;
    std::string error;
    ASSERT_TRUE(ReadObjectListing(
        head + item +
            "<IsTruncated>true</IsTruncated><NextContinuationToken>t+/=</NextContinuationToken></ListBucketResult>",
        &page, &error))
        << error;
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].key, "a/b.deb");
    EXPECT_DOUBLE_EQ(page.objects[0].lastModified, 1796113815.25);
    EXPECT_EQ(page.objects[0].size, 40u);
    EXPECT_TRUE(page.truncated);
    EXPECT_EQ(page.nextToken, "t+/=");
    // A first-version listing goes on after its last key.
    ASSERT_TRUE(ReadObjectListing(head + item + "<IsTruncated>true</IsTruncated></ListBucketResult>", &page, &error));
    EXPECT_EQ(page.nextToken, "a/b.deb");

    struct Bad {
        const char* why;
        std::string text;
    } bad[] = {
        {"not XML", "<ListBucketResult><Contents>"},
        {"another answer", "<ListAllMyBucketsResult/>"},
        {"key missing",
         head + "<Contents><LastModified>2026-12-01T08:30:15Z</LastModified></Contents></ListBucketResult>"},
        {"time unreadable",
         head + "<Contents><Key>k</Key><LastModified>yesterday</LastModified></Contents></ListBucketResult>"},
        {"size unreadable", head + "<Contents><Key>k</Key><LastModified>2026-12-01T08:30:15Z</LastModified><Size>-1</"
                                   "Size></Contents></ListBucketResult>"},
        {"cut short, nowhere to go on", head + "<IsTruncated>true</IsTruncated></ListBucketResult>"},
        {"truncation neither true nor false", head + "<IsTruncated>maybe</IsTruncated></ListBucketResult>"},
        {"nested too deep", head + std::string(200, '<') + "</ListBucketResult>"},
        {"deeply nested elements", std::string("<ListBucketResult>") +
                                       [] {
                                           std::string deep;
                                           for (int i = 0; i < 100; ++i) deep += "<a>";
                                           return deep;
                                       }()},
    };
    for (const Bad& b : bad) EXPECT_FALSE(ReadObjectListing(b.text, &page, &error)) << b.why;

    std::vector<std::string> buckets;
    EXPECT_TRUE(ReadBucketList(
        "<ListAllMyBucketsResult><Buckets><Bucket><Name>x</Name></Bucket></Buckets></ListAllMyBucketsResult>", &buckets,
        &error));
    EXPECT_EQ(buckets, std::vector<std::string>{"x"});
    EXPECT_FALSE(ReadBucketList("<ListAllMyBucketsResult><Buckets><Bucket/></Buckets></ListAllMyBucketsResult>",
                                &buckets, &error));
    std::string code, message;
    EXPECT_TRUE(ReadErrorAnswer("<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>", &code, &message));
    EXPECT_EQ(code + ":" + message, "NoSuchKey:gone");
    EXPECT_FALSE(ReadErrorAnswer("<html>Bad Gateway</html>", &code, &message));
}

TEST(ObjectStoreListingReader, ReadsTimesInUtcOnly) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2026-12-01T08:30:15.250Z", true, 1796113815.25},
        {"2024-02-29T00:00:00.000000001Z", true, 1709164800.000000001},
        {"2026-02-29T00:00:00Z", false, 0},
        {"2026-12-01T08:30:15", false, 0},
        {"2026-12-01T08:30:15+01:00", false, 0},
        {"2026-13-01T08:30:15Z", false, 0},
        {"2026-12-01T08:30:15.Z", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        double seconds = -1;
        EXPECT_EQ(ParseObjectStoreTime(c.text, &seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(ObjectStoreCredentialsSource, TakesTheEnvironmentOrAnOwnerOnlyFile) {
    unsetenv("AWS_PROFILE");
    testsupport::TempDir dir;
    const std::string file = dir.file("credentials");
    ASSERT_TRUE(WriteWholeFile(file,
                               "[default]\naws_access_key_id = AKIDDEFAULT\naws_secret_access_key = d3f/ault\n"
                               "[court]\naws_access_key_id=AKIDCOURT\naws_secret_access_key=c0urt\n"
                               "aws_session_token=tok\n"));
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ObjectStoreCredentials keys;
    std::string error;
    ASSERT_TRUE(keys.LoadFile(file, "court", &error)) << error;
    EXPECT_EQ(keys.AccessKeyId(), "AKIDCOURT");
    EXPECT_EQ(keys.SecretAccessKey(), "c0urt");
    EXPECT_EQ(keys.SessionToken(), "tok");
    EXPECT_FALSE(keys.LoadFile(file, "nobody", &error));
    EXPECT_FALSE(keys.Complete());

    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_FALSE(keys.LoadFile(file, "default", &error));
    EXPECT_NE(error.find("mode 0600"), std::string::npos) << error;
    EXPECT_EQ(error.find("d3f/ault"), std::string::npos);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(keys.LoadFile(dir.file("link"), "default", &error));

    // The environment wins over the file; AWS_PROFILE picks the profile.
    setenv("AWS_SHARED_CREDENTIALS_FILE", file.c_str(), 1);
    setenv("AWS_ACCESS_KEY_ID", "AKIDENV", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "envsecret", 1);
    ASSERT_TRUE(keys.Load(&error));
    EXPECT_EQ(keys.AccessKeyId(), "AKIDENV");
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
    ASSERT_TRUE(keys.Load(&error)) << error;
    EXPECT_EQ(keys.AccessKeyId(), "AKIDDEFAULT");
    unsetenv("AWS_SHARED_CREDENTIALS_FILE");
    keys.Wipe();
    EXPECT_TRUE(keys.AccessKeyId().empty());
}

TEST(ObjectStoreUri, EncodesAsTheSignatureExpects) {
    EXPECT_EQ(ObjectStoreClient::EncodeUri("a b/c+d=é~_.-", true), "a%20b/c%2Bd%3D%C3%A9~_.-");
    EXPECT_EQ(ObjectStoreClient::EncodeUri("t+/=", false), "t%2B%2F%3D");
}

}  // namespace
