// The program Carrowin against the test store: a newer signed release is
// downloaded, verified, run and recorded, then the stub Hestler is started;
// whatever fails is printed, nothing unverified runs, and Hestler starts.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/fs/fs.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/carrowin/CarrowinLauncher.h"
#include "utilities/carrowin/tests/ObjectStoreTestServer.h"

namespace {

using namespace carrowintest;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

constexpr const char* kReleaseKey = "releases/tamberlo-setup.run";
constexpr const char* kReleaseTime = "2026-12-01T08:30:15.250Z";  // 1796113815.25

class CarrowinProgram : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::getenv("PROGRAMDATA");
        settingsFolder_ = plat::fs::SettingsFolder();
        ASSERT_TRUE(plat::fs::CreateDirectories(settingsFolder_));
        settingsFile_ = settingsFolder_ + "/settings.ini";
        program_ = dir_.file("bin/Carrowin");
        ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("bin")));
        ASSERT_TRUE(plat::fs::CopyFile(testsupport::BuildTreeFile(CARROWIN_PROGRAM), program_, false));
        ASSERT_TRUE(WriteWholeFile(dir_.file("bin/Hestler"), MarkerScript(data_ + "/hestler-started")));
        ASSERT_EQ(chmod(dir_.file("bin/Hestler").c_str(), 0755), 0);
        ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("release")));
        ASSERT_TRUE(signer_.Create(dir_.file("release")));
        installer_ = dir_.file("release/tamberlo-setup.run");
        ASSERT_TRUE(WriteWholeFile(installer_, MarkerScript(data_ + "/installer-ran")));
        ASSERT_TRUE(signer_.Sign(installer_));
        ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("home")));
    }

    // By default 1498 other keys beside the release and its signature.
    StoreBucket ReleaseBucket(const std::string& name = "releases", int otherKeys = 1498) const {
        StoreBucket bucket;
        bucket.name = name;
        bucket.fillerCount = otherKeys;
        bucket.objects = {{kReleaseKey, installer_, "", kReleaseTime, ""},
                          {std::string(kReleaseKey) + ".sig", installer_ + ".sig", "", kReleaseTime, ""}};
        return bucket;
    }
    StoreScenario ReleaseScenario() const { return {{ReleaseBucket()}, true, {}, {}}; }

    static StoredObject& Find(StoreBucket& bucket, const std::string& key) {
        return *std::find_if(bucket.objects.begin(), bucket.objects.end(),
                             [&](const StoredObject& o) { return o.key == key; });
    }

    std::string Settings(const std::string& endpoint, const std::string& publicKeyLine,
                         const std::string& release = kReleaseKey, const std::string& bucket = "releases") const {
        return "[Update]\nEndpoint = " + endpoint + "\nRegion = " + kRegion + "\nBucket = " + bucket +
               "\nRelease = " + release + "\n" + publicKeyLine + "Installed = 1796000000.0000000\n";
    }
    std::string KeyLine() const { return "PublicKey = " + signer_.PublicKeyHex() + "\n"; }

    std::vector<std::string> EnvironmentKeys(const std::string& secret = kSecretAccessKey) const {
        return {"AWS_ACCESS_KEY_ID=" + std::string(kAccessKeyId),
                "AWS_SECRET_ACCESS_KEY=" + secret,
                "AWS_SESSION_TOKEN=" + std::string(kSessionToken),
                "HOME=" + dir_.file("home"),
                "AWS_SHARED_CREDENTIALS_FILE",
                "AWS_PROFILE"};
    }

    // Runs Carrowin to its end and checks what holds for every run: it
    // ends with 0, the stub Hestler starts, and no key shows in its output
    // or in the settings file.
    std::string Run(const std::vector<std::string>& environment) {
        unlink((data_ + "/hestler-started").c_str());
        ProgramResult result;
        EXPECT_TRUE(RunProgram(program_, {}, environment, dir_.file("output.txt"), &result));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return plat::fs::Exists(data_ + "/hestler-started"); }))
            << result.output;
        const std::string settings = ReadWholeFile(settingsFile_);
        for (const std::string secret : {kAccessKeyId, kSecretAccessKey, kSessionToken, "not-the-secret"}) {
            EXPECT_EQ(result.output.find(secret), std::string::npos) << result.output;
            EXPECT_EQ(settings.find(secret), std::string::npos) << settings;
        }
        return result.output;
    }

    std::vector<std::string> UpdateFolderFiles() const {
        std::vector<plat::fs::DirEntry> entries;
        std::vector<std::string> names;
        if (plat::fs::ListDirectory(settingsFolder_ + "/Updates", &entries))
            for (const auto& e : entries) names.push_back(e.name);
        return names;
    }

    testsupport::TempDir dir_;
    std::string data_, settingsFolder_, settingsFile_, program_, installer_;
    ReleaseSigner signer_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CarrowinProgram, InstallsANewerReleaseOnceThenOnlyStartsHestler) {
    ObjectStoreTestServer server;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start(ReleaseScenario(), dir_.file("store")));
    ASSERT_TRUE(WriteWholeFile(settingsFile_, Settings(server.Endpoint(), KeyLine())));

    const std::string first = Run(EnvironmentKeys());
    EXPECT_EQ(ReadWholeFile(data_ + "/installer-ran"), settingsFolder_ + "/Updates/tamberlo-setup.run \n") << first;
    EXPECT_TRUE(Contains(first, "logs/00000.log\n") && Contains(first, "logs/01497.log\n")) << first;
    EXPECT_TRUE(Contains(first, "Installed the release 'releases/tamberlo-setup.run'")) << first;
    EXPECT_FALSE(Contains(first, "ERROR")) << first;
    const std::string settings = ReadWholeFile(settingsFile_);
    EXPECT_TRUE(Contains(settings, "[Update]\n")) << settings;
    EXPECT_TRUE(Contains(settings, "installed=1796113815.2500000\n")) << settings;
    EXPECT_TRUE(Contains(settings, "endpoint=" + server.Endpoint() + "\n")) << settings;
    EXPECT_TRUE(UpdateFolderFiles().empty());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], "GET /releases?list-type=2 200 signed");
    EXPECT_TRUE(Contains(requests[1], "GET /releases?continuation-token=")) << requests[1];
    EXPECT_EQ(requests[2], "GET /releases/releases/tamberlo-setup.run 200 signed");
    EXPECT_EQ(requests[3], "GET /releases/releases/tamberlo-setup.run.sig 200 signed");

    unlink((data_ + "/installer-ran").c_str());
    const std::string second = Run(EnvironmentKeys());
    EXPECT_TRUE(Contains(second, "The installed release is current.")) << second;
    EXPECT_FALSE(plat::fs::Exists(data_ + "/installer-ran"));
    EXPECT_EQ(ReadWholeFile(settingsFile_), settings);
    EXPECT_EQ(server.Requests().size(), 6u);
}

TEST_F(CarrowinProgram, BadDownloadsRunNothingKeepTheSettingsAndStillStartHestler) {
    const std::string otherFile = dir_.file("release/other.run");
    ASSERT_TRUE(WriteWholeFile(otherFile, "#!/bin/sh\necho other\n"));
    ASSERT_TRUE(signer_.Sign(otherFile));
    testsupport::TempDir otherKeyDir;
    ReleaseSigner otherSigner;
    ASSERT_TRUE(otherSigner.Create(otherKeyDir.path()));
    const std::string sig = std::string(kReleaseKey) + ".sig";
    // A refused signature is said as such; nothing was to be launched.
    const std::string notInstalled =
        "ERROR: the release '" + settingsFolder_ + "/Updates/tamberlo-setup.run' is not installed: ";

    struct Case {
        const char* name;
        std::function<void(StoreBucket&)> change;
        std::string release;  // the key the settings name
        std::string keyLine;  // "" keeps the release key
        std::vector<std::string> texts;
    } cases[] = {
        {"wrong signature",
         [&](StoreBucket& s) { Find(s, sig).file = otherFile + ".sig"; },
         kReleaseKey,
         "",
         {notInstalled + "the signature of", "does not verify against the release public key"}},
        {"signed by another key",
         [](StoreBucket&) {},
         kReleaseKey,
         "PublicKey = " + otherSigner.PublicKeyHex() + "\n",
         {notInstalled, "does not verify"}},
        {"missing signature",
         [&](StoreBucket& s) { s.objects.pop_back(); },
         kReleaseKey,
         "",
         {"Error: GetObject: NoSuchKey: The specified key does not exist."}},
        {"short signature",
         [&](StoreBucket& s) {
             Find(s, sig).file.clear();
             Find(s, sig).body = "abc";
         },
         kReleaseKey,
         "",
         {notInstalled, "is not 64 bytes long"}},
        {"truncated body",
         [](StoreBucket& s) { s.objects[0].fault = "truncate"; },
         kReleaseKey,
         "",
         {"Error: GetObject: NetworkError: the answer ended after"}},
        {"key holding ../",
         [](StoreBucket& s) {
             s.objects[0].key = "releases/../tamberlo-setup.run";
             s.objects[1].key = "releases/../tamberlo-setup.run.sig";
         },
         "releases/../tamberlo-setup.run",
         "",
         {"Error: GetObject: InvalidObjectKey"}},
        {"server error in the middle",
         [&](StoreBucket& s) { Find(s, sig).fault = "server_error"; },
         kReleaseKey,
         "",
         {"Error: GetObject: InternalError: We encountered an internal error."}},
        {"redirect to another host",
         [](StoreBucket& s) { s.objects[0].fault = "redirect"; },
         kReleaseKey,
         "",
         {"Error: GetObject: RedirectRefused"}},
        {"oversized listing",
         [](StoreBucket& s) { s.listingPadding = 5u << 20; },
         kReleaseKey,
         "",
         {"Error: ListObjects: the listing answer is larger than 4194304 bytes"}},
    };
    // One bucket a case, all in one store.
    StoreScenario scenario{{}, true, {}, {}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        scenario.buckets.push_back(ReleaseBucket("case" + std::to_string(i), 10));
        cases[i].change(scenario.buckets.back());
    }
    ObjectStoreTestServer server;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start(scenario, dir_.file("store")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string settings = Settings(server.Endpoint(), c.keyLine.empty() ? KeyLine() : c.keyLine, c.release,
                                              "case" + std::to_string(i));
        ASSERT_TRUE(WriteWholeFile(settingsFile_, settings));

        const std::string output = Run(EnvironmentKeys());
        for (const std::string& text : c.texts) EXPECT_TRUE(Contains(output, text)) << text << "\n" << output;
        EXPECT_FALSE(Contains(output, "Failed to launch program")) << output;
        EXPECT_FALSE(plat::fs::Exists(data_ + "/installer-ran")) << output;
        EXPECT_EQ(ReadWholeFile(settingsFile_), settings);
        EXPECT_EQ(UpdateFolderFiles(), std::vector<std::string>{});
    }
}

TEST_F(CarrowinProgram, TakesKeysFromAnOwnerOnlyFileAndTheShippedPublicKey) {
    ObjectStoreTestServer server;
    StoreScenario scenario{{ReleaseBucket("releases", 10)}, false, {}, {}};
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start(scenario, dir_.file("store")));
    // No public key in the settings: the one shipped beside the program.
    ASSERT_TRUE(WriteWholeFile(dir_.file(std::string("bin/") + kShippedKeyFile), signer_.PublicKeyHex() + "\n"));
    const std::string settings = Settings(server.Endpoint(), "");
    const std::string credentials = dir_.file("home/credentials");
    ASSERT_TRUE(WriteWholeFile(credentials, std::string("[court]\naws_access_key_id = ") + kAccessKeyId +
                                                "\naws_secret_access_key = " + kSecretAccessKey + "\n"));
    const std::vector<std::string> environment{"AWS_ACCESS_KEY_ID",
                                               "AWS_SECRET_ACCESS_KEY",
                                               "AWS_SESSION_TOKEN",
                                               "HOME=" + dir_.file("home"),
                                               "AWS_SHARED_CREDENTIALS_FILE=" + credentials,
                                               "AWS_PROFILE=court"};

    // Readable by the group: refused before any request.
    ASSERT_EQ(chmod(credentials.c_str(), 0640), 0);
    ASSERT_TRUE(WriteWholeFile(settingsFile_, settings));
    const std::string refused = Run(environment);
    EXPECT_TRUE(Contains(refused, "may be read by others than its owner")) << refused;
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(plat::fs::Exists(data_ + "/installer-ran"));

    ASSERT_EQ(chmod(credentials.c_str(), 0600), 0);
    const std::string installed = Run(environment);
    EXPECT_TRUE(plat::fs::Exists(data_ + "/installer-ran")) << installed;
    EXPECT_TRUE(Contains(ReadWholeFile(settingsFile_), "installed=1796113815.2500000\n"));
}

TEST_F(CarrowinProgram, WhateverFailsIsPrintedAndHestlerStillStarts) {
    ObjectStoreTestServer server;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start({{ReleaseBucket("releases", 10)}, true, {}, {}}, dir_.file("store")));
    struct Case {
        const char* name;
        std::string settings;  // "-": no settings file
        std::string secret;
        std::string text;
    } cases[] = {
        {"wrong secret", Settings(server.Endpoint(), KeyLine()), "not-the-secret",
         "Error: ListObjects: The request signature we calculated does not match the signature you provided."},
        {"no settings file", "-", kSecretAccessKey, "No settings file '" + settingsFile_ + "': no update source."},
        {"no update source", "[Update]\nregion=eu-test-1\n", kSecretAccessKey, "No update source in"},
        {"unreadable settings", "[Update]\nendpoint none\n", kSecretAccessKey,
         "cannot be read past line 2; no update this time."},
        {"plain http off this machine", Settings("http://store.example", KeyLine()), kSecretAccessKey,
         "Error: the endpoint 'http://store.example' is neither https nor on this machine"},
        {"release not in the bucket", Settings(server.Endpoint(), KeyLine(), "releases/none.run"), kSecretAccessKey,
         "No release 'releases/none.run' found in bucket 'releases'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.settings == "-")
            plat::fs::RemoveFile(settingsFile_);
        else
            ASSERT_TRUE(WriteWholeFile(settingsFile_, c.settings));
        const std::string output = Run(EnvironmentKeys(c.secret));
        EXPECT_TRUE(Contains(output, c.text)) << output;
        EXPECT_FALSE(plat::fs::Exists(data_ + "/installer-ran"));
        if (c.settings != "-") {
            EXPECT_EQ(ReadWholeFile(settingsFile_), c.settings);
        }
    }

    // Without Hestler beside it the launcher says so and fails.
    plat::fs::RemoveFile(dir_.file("bin/Hestler"));
    ProgramResult result;
    ASSERT_TRUE(RunProgram(program_, {}, EnvironmentKeys(), dir_.file("output.txt"), &result));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.output, "ERROR: Failed to launch program '" + dir_.file("bin/Hestler") + "'"))
        << result.output;
}

// A store that cannot be reached: the user is told on a line of its own,
// before Hestler starts, that the update check failed and why (not that the
// release is missing), and the log says the same.
TEST_F(CarrowinProgram, AStoreThatCannotBeReachedIsSaidWithItsReasonBeforeHestlerStarts) {
    // A port that refuses: bound, never listening.
    const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string refusing = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // A store whose certificate no one trusts.
    StoreScenario untrusted{{ReleaseBucket("releases", 10)}, true, dir_.file("store.crt"), dir_.file("store.key")};
    ASSERT_TRUE(MakeSelfSignedCertificate(untrusted.tlsCertificate, untrusted.tlsKey));
    ObjectStoreTestServer tls;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("tls")));
    ASSERT_TRUE(tls.Start(untrusted, dir_.file("tls")));
    ASSERT_EQ(tls.Endpoint().rfind("https://", 0), 0u);

    struct Case {
        const char* name;
        std::string endpoint;
        bool ownNetwork;  // no network at all: no name can be looked up
        std::string reason;
    } cases[] = {
        {"host not found", "https://store.invalid", true, "the store's host 'store.invalid' could not be found"},
        {"refused", refusing, false, "the store at '" + refusing.substr(7) + "' refused the connection"},
        {"TLS", tls.Endpoint(), false, "the secure connection (TLS) to '" + tls.Endpoint().substr(8) + "' failed"},
    };
    const std::string log = dir_.file("bin/log/LauncherSystem__accumulating.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(settingsFile_, Settings(c.endpoint, KeyLine())));
        unlink((data_ + "/hestler-started").c_str());
        ProgramResult result;
        ASSERT_TRUE(RunProgram(program_, {}, EnvironmentKeys(), dir_.file("output.txt"), &result,
                               dir_.file("errors.txt"), c.ownNetwork))
            << "no network namespace could be made";
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return plat::fs::Exists(data_ + "/hestler-started"); }));
        const std::string said = "The update check failed: " + c.reason;
        EXPECT_TRUE(result.errors.rfind(said, 0) == 0 || Contains(result.errors, "\n" + said)) << "on a line of its own: "
                                                                                          << result.errors;
        EXPECT_TRUE(Contains(result.errors, "Hestler starts with the release installed now.")) << result.errors;
        EXPECT_TRUE(Contains(result.output, said)) << result.output;
        EXPECT_FALSE(Contains(result.output, "No release")) << result.output;
        EXPECT_TRUE(Contains(ReadWholeFile(log), said)) << ReadWholeFile(log);
        EXPECT_FALSE(plat::fs::Exists(data_ + "/installer-ran"));
    }
    close(closed);
}

// Each failure of an update is said with its own cause, on the user's line
// too: a key given in the settings is used without a word about the file
// beside the program; a missing key is named before the store is asked; a
// missing signature is not a release that could not be downloaded; a refused
// signature is not a program that failed to launch.
class NothingReplacedOrMisreported : public CarrowinProgram {};

TEST_F(NothingReplacedOrMisreported, CarrowinNamesTheRealCauseOfEachFailedUpdate) {
    StoreScenario scenario{{ReleaseBucket("whole", 10), ReleaseBucket("nosig", 10), ReleaseBucket("forged", 10)},
                           true, {}, {}};
    scenario.buckets[1].objects.pop_back();
    const std::string otherFile = dir_.file("release/other.run");
    ASSERT_TRUE(WriteWholeFile(otherFile, "#!/bin/sh\necho other\n"));
    ASSERT_TRUE(signer_.Sign(otherFile));
    Find(scenario.buckets[2], std::string(kReleaseKey) + ".sig").file = otherFile + ".sig";
    ObjectStoreTestServer server;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start(scenario, dir_.file("store")));
    const std::string keyFile = dir_.file(std::string("bin/") + kShippedKeyFile);
    ASSERT_FALSE(plat::fs::Exists(keyFile));

    struct Case {
        const char* name;
        std::string bucket;
        std::string keyLine;
        bool installs;
        std::string userLine;  // what standard error says; "" for nothing
        std::vector<std::string> never;
    } cases[] = {
        {"key in the settings, none shipped", "whole", KeyLine(), true, "", {kShippedKeyFile}},
        {"no key anywhere", "whole", "", false,
         "The update check failed: there is no release public key: neither \"publickey\" in [Update] of '" +
             settingsFile_ + "' nor the file '" + keyFile + "'",
         {"cannot open"}},
        {"signature missing", "nosig", KeyLine(), false,
         "The update check failed: the release's signature '" + std::string(kReleaseKey) +
             ".sig' could not be downloaded (NoSuchKey: The specified key does not exist.); a release is never "
             "installed without it",
         {"release '" + std::string(kReleaseKey) + "' could not be downloaded", "Failed to launch program"}},
        {"signature refused", "forged", KeyLine(), false,
         "The update check failed: the release '" + std::string(kReleaseKey) + "' was not installed: the signature of",
         {"Failed to launch program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(settingsFile_, Settings(server.Endpoint(), c.keyLine, kReleaseKey, c.bucket)));
        unlink((data_ + "/installer-ran").c_str());
        unlink((data_ + "/hestler-started").c_str());
        const size_t asked = server.Requests().size();
        ProgramResult result;
        ASSERT_TRUE(RunProgram(program_, {}, EnvironmentKeys(), dir_.file("output.txt"), &result,
                               dir_.file("errors.txt")));
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return plat::fs::Exists(data_ + "/hestler-started"); }));
        EXPECT_EQ(plat::fs::Exists(data_ + "/installer-ran"), c.installs) << result.output;
        if (c.userLine.empty()) {
            EXPECT_EQ(result.errors, "") << result.errors;
        } else {
            EXPECT_EQ(result.errors.rfind(c.userLine, 0), 0u) << result.errors;
            EXPECT_TRUE(Contains(result.output, c.userLine)) << result.output;
        }
        for (const std::string& text : c.never) {
            EXPECT_FALSE(Contains(result.output, text)) << text << "\n" << result.output;
            EXPECT_FALSE(Contains(result.errors, text)) << text << "\n" << result.errors;
        }
        if (c.keyLine.empty()) {
            EXPECT_EQ(server.Requests().size(), asked) << "the store was asked without a key";
        }
    }
}

}  // namespace
