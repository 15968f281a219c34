// The suite's own Debian package (TAMBERLO_PACKAGE, made by ./build.sh
// package and by the test command) installed as a user meets it: the
// launcher of an installed suite finds the package signed in the object
// store, downloads and verifies it, installs it with dpkg -i and starts the
// Hestler it just installed; a package whose signature does not verify never
// reaches dpkg.
//
// Installed where? Into a private root of the test's own, never into the
// machine's /: dpkg reads its options from ~/.dpkg.cfg, and the HOME the
// launcher gets names there a root folder and a log inside the test's
// folder. That root's package database holds the package's dependencies as
// this machine has them installed (their status entries and file lists,
// copied), so dpkg checks the dependencies dpkg-shlibdeps wrote against
// packages that are really there, and the installed programs load their
// system libraries from this machine's /usr, as they would from their own.
// What this proves: the signed package goes through the real dpkg with the
// launcher's own command line, lands with every file, is configured, and its
// Hestler runs from where it was installed. What it does not: maintainer
// scripts run inside a chroot (the package has none), pkexec (the test runs
// as root, as dpkg must), nor the desktop's menus and icon caches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/carrowin/CarrowinLauncher.h"
#include "utilities/carrowin/tests/ObjectStoreTestServer.h"

namespace {

using namespace carrowintest;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

constexpr const char* kReleaseTime = "2026-12-01T08:30:15.250Z";  // 1796113815.25
constexpr const char* kPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The processes whose parent is this one (a subreaper: the launcher's
// children come to it) and whose program is the given file.
std::vector<pid_t> ChildrenRunning(const std::string& program) {
    std::vector<pid_t> found;
    std::vector<plat::fs::DirEntry> entries;
    if (!plat::fs::ListDirectory("/proc", &entries)) return found;
    for (const auto& entry : entries) {
        const pid_t pid = std::atoi(entry.name.c_str());
        if (pid <= 0) continue;
        const std::string stat = ReadWholeFile("/proc/" + entry.name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != getpid() || state == "Z") continue;
        char exe[4096];
        const ssize_t n = readlink(("/proc/" + entry.name + "/exe").c_str(), exe, sizeof exe - 1);
        if (n > 0 && std::string(exe, static_cast<size_t>(n)) == program) found.push_back(pid);
    }
    return found;
}

class CarrowinPackage : public ::testing::Test {
protected:
    void SetUp() override {
        const char* package = std::getenv("TAMBERLO_PACKAGE");
        if (!package || !*package)
            GTEST_SKIP() << "no package: TAMBERLO_PACKAGE names the .deb of ./build.sh package";
        if (geteuid() != 0) GTEST_SKIP() << "dpkg installs as root only (the launcher goes through pkexec otherwise)";
        package_ = package;
        ASSERT_TRUE(plat::fs::IsRegularFile(package_)) << package_;
        // The launcher's children come to this process once it ends.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

        root_ = dir_.file("root");
        admin_ = root_ + "/var/lib/dpkg";
        for (const std::string& folder : {admin_ + "/info", admin_ + "/updates", admin_ + "/triggers",
                                         root_ + "/var/log", dir_.file("home"), dir_.file("release")})
            ASSERT_TRUE(plat::fs::CreateDirectories(folder)) << folder;
        ASSERT_TRUE(WriteWholeFile(dir_.file("home/.dpkg.cfg"),
                                   "root " + root_ + "\nlog " + root_ + "/var/log/dpkg.log\n"));
        ASSERT_NO_FATAL_FAILURE(RecordDependencies());

        // The suite as installed before the launcher runs.
        const ProgramResult installed = Run("/usr/bin/dpkg", {"-i", package_});
        ASSERT_EQ(installed.exitCode, 0) << installed.output;
        program_ = root_ + "/usr/lib/tamberlo";
        ASSERT_TRUE(plat::fs::IsRegularFile(program_ + "/Carrowin"));

        settingsFolder_ = plat::fs::SettingsFolder();
        ASSERT_TRUE(plat::fs::CreateDirectories(settingsFolder_));
        // The release as the store holds it, signed as docs/release-signing.md says.
        release_ = dir_.file("release/" + plat::path::FileName(package_));
        ASSERT_TRUE(plat::fs::CopyFile(package_, release_, false));
        ASSERT_TRUE(signer_.Create(dir_.file("release")));
        ASSERT_TRUE(signer_.Sign(release_));
        releaseKey_ = "releases/" + plat::path::FileName(package_);
    }

    void TearDown() override {
        if (program_.empty()) return;
        for (pid_t pid : ChildrenRunning(program_ + "/Hestler")) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // The root's database: each package the suite's package depends on, as
    // this machine has it (the first installed of each set of alternatives).
    void RecordDependencies() {
        const ProgramResult depends = Run("/usr/bin/dpkg-deb", {"-f", package_, "Depends"});
        ASSERT_EQ(depends.exitCode, 0) << depends.output;
        std::string status;
        std::stringstream groups(depends.output);
        for (std::string group; std::getline(groups, group, ',');) {
            bool found = false;
            std::stringstream alternatives(group);
            for (std::string alternative; !found && std::getline(alternatives, alternative, '|');) {
                const std::string name = Trim(alternative.substr(0, alternative.find('(')));
                const ProgramResult entry = Run("/usr/bin/dpkg-query", {"--admindir=/var/lib/dpkg", "-s", name});
                if (entry.exitCode != 0 || !Contains(entry.output, "Status: install ok installed")) continue;
                status += entry.output + "\n";
                const ProgramResult qualified = Run(
                    "/usr/bin/dpkg-query", {"--admindir=/var/lib/dpkg", "-W", "-f=${binary:Package}", name});
                const std::string list = "/info/" + Trim(qualified.output) + ".list";
                ASSERT_TRUE(plat::fs::CopyFile("/var/lib/dpkg" + list, admin_ + list, false)) << list;
                found = true;
            }
            ASSERT_TRUE(found) << "no installed package for the dependency " << group;
        }
        ASSERT_TRUE(WriteWholeFile(admin_ + "/status", status));
    }

    ProgramResult Run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extra = {}) {
        std::vector<std::string> environment{"HOME=" + dir_.file("home"), kPath, "QT_QPA_PLATFORM=offscreen"};
        environment.insert(environment.end(), extra.begin(), extra.end());
        // Each run writes its own file: the Hestler a launcher starts outlives
        // it and keeps writing into the output the launcher was given.
        ProgramResult result;
        const std::string output = dir_.file("output-" + std::to_string(++runs_) + ".txt");
        EXPECT_TRUE(RunProgram(program, arguments, environment, output, &result)) << program;
        return result;
    }

    std::string Settings(const std::string& endpoint, const std::string& publicKey) const {
        return "[Update]\nEndpoint = " + endpoint + "\nRegion = " + kRegion + "\nBucket = releases\nRelease = " +
               releaseKey_ + "\nPublicKey = " + publicKey + "\nInstalled = 1796000000.0000000\n";
    }

    // The installed launcher, run to its end against the store.
    ProgramResult RunLauncher(const ObjectStoreTestServer& server, const std::string& publicKey) {
        EXPECT_TRUE(WriteWholeFile(settingsFolder_ + "/settings.ini", Settings(server.Endpoint(), publicKey)));
        return Run(program_ + "/Carrowin", {},
                   {"AWS_ACCESS_KEY_ID=" + std::string(kAccessKeyId),
                    "AWS_SECRET_ACCESS_KEY=" + std::string(kSecretAccessKey), "AWS_SESSION_TOKEN",
                    "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE"});
    }

    std::string InstalledState() {
        return Run("/usr/bin/dpkg-query", {"--admindir=" + admin_, "-W", "-f=${Status} ${Version}", "tamberlo-suite"})
            .output;
    }

    StoreScenario Scenario(const std::string& signature) const {
        StoreBucket bucket;
        bucket.name = "releases";
        bucket.fillerCount = 3;
        bucket.objects = {{releaseKey_, release_, "", kReleaseTime, ""},
                          {releaseKey_ + ".sig", signature, "", kReleaseTime, ""}};
        return {{bucket}, false, {}, {}};
    }

    testsupport::TempDir dir_;
    std::string package_, root_, admin_, program_, settingsFolder_, release_, releaseKey_;
    ReleaseSigner signer_;
    int runs_ = 0;
};

TEST_F(CarrowinPackage, TheInstalledLauncherInstallsTheSignedPackageWithDpkgAndStartsTheHestlerItInstalled) {
    const std::string version = Trim(Run("/usr/bin/dpkg-deb", {"-f", package_, "Version"}).output);
    EXPECT_EQ(InstalledState(), "install ok installed " + version);
    // Files the launcher's install must bring back: Hestler among them, so
    // the Hestler that starts is the one dpkg installed.
    for (const std::string& file : std::vector<std::string>{"/Hestler", "/PellucanGuide.html", "/libOrvalle.so"})
        ASSERT_TRUE(plat::fs::RemoveFile(program_ + file)) << file;
    const std::string logBefore = ReadWholeFile(root_ + "/var/log/dpkg.log");

    ObjectStoreTestServer server;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start(Scenario(release_ + ".sig"), dir_.file("store")));
    const ProgramResult result = RunLauncher(server, signer_.PublicKeyHex());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string downloaded = settingsFolder_ + "/Updates/" + plat::path::FileName(package_);
    EXPECT_TRUE(Contains(result.output, "Started '/usr/bin/dpkg -i " + downloaded + "'.")) << result.output;
    EXPECT_TRUE(Contains(result.output, "Installed the release '" + releaseKey_ + "'")) << result.output;
    EXPECT_FALSE(Contains(result.output, "ERROR")) << result.output;

    // dpkg installed it again: the removed files are back, the package is
    // configured, its log has one more install.
    for (const std::string& file : std::vector<std::string>{"/Hestler", "/PellucanGuide.html", "/libOrvalle.so"})
        EXPECT_TRUE(plat::fs::IsRegularFile(program_ + file)) << file;
    EXPECT_EQ(InstalledState(), "install ok installed " + version);
    const std::string log = ReadWholeFile(root_ + "/var/log/dpkg.log");
    ASSERT_GT(log.size(), logBefore.size());
    EXPECT_TRUE(Contains(log.substr(logBefore.size()), " upgrade tamberlo-suite:")) << log;
    EXPECT_TRUE(Contains(log.substr(logBefore.size()), " status installed tamberlo-suite:")) << log;
    EXPECT_TRUE(Contains(ReadWholeFile(settingsFolder_ + "/settings.ini"), "installed=1796113815.2500000\n"));
    std::vector<plat::fs::DirEntry> left;
    EXPECT_TRUE(plat::fs::ListDirectory(settingsFolder_ + "/Updates", &left) && left.empty());

    // The Hestler from the installed program folder runs.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !ChildrenRunning(program_ + "/Hestler").empty(); }))
        << result.output;
}

TEST_F(CarrowinPackage, APackageWhoseSignatureDoesNotVerifyNeverReachesDpkg) {
    ReleaseSigner other;
    ASSERT_TRUE(other.Create(dir_.file("home")));
    ASSERT_TRUE(plat::fs::RemoveFile(program_ + "/PellucanGuide.html"));
    const std::string log = ReadWholeFile(root_ + "/var/log/dpkg.log");
    const std::string status = ReadWholeFile(admin_ + "/status");

    ObjectStoreTestServer server;
    ASSERT_TRUE(plat::fs::CreateDirectories(dir_.file("store")));
    ASSERT_TRUE(server.Start(Scenario(release_ + ".sig"), dir_.file("store")));
    // The store's signature is right, but the launcher trusts another key.
    const ProgramResult result = RunLauncher(server, other.PublicKeyHex());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(Contains(result.output, "does not verify against the release public key")) << result.output;
    EXPECT_TRUE(Contains(result.output, "ERROR: the release '")) << result.output;
    EXPECT_FALSE(Contains(result.output, "Failed to launch program")) << result.output;
    EXPECT_FALSE(Contains(result.output, "Started '")) << result.output;

    // dpkg never ran: its log and database are as they were, the removed
    // file stays removed; the installed Hestler starts all the same.
    EXPECT_EQ(ReadWholeFile(root_ + "/var/log/dpkg.log"), log);
    EXPECT_EQ(ReadWholeFile(admin_ + "/status"), status);
    EXPECT_FALSE(plat::fs::Exists(program_ + "/PellucanGuide.html"));
    EXPECT_FALSE(Contains(ReadWholeFile(settingsFolder_ + "/settings.ini"), "installed=1796113815"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !ChildrenRunning(program_ + "/Hestler").empty(); }))
        << result.output;
}

}  // namespace
