// The release installer: a file runs only when its detached Ed25519
// signature, made with openssl, verifies against the release public key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/carrowin/ReleaseInstaller.h"
#include "utilities/carrowin/tests/ObjectStoreTestServer.h"

namespace {

using namespace carrowintest;
using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

// The cases probe the edges of the extension test: ".DEB" counts, ".deb.run" and ".debian" do not,
// and a folder called "u.deb" has no say. The path with quotes and a semicolon must come back as
// one unchanged element. Whole vectors are compared, so an added shell or option would fail the
// test.
TEST(CarrowinInstaller, RecognisesPackagesByExtensionAndNeverUsesAShell) {
    struct Case {
        const char* path;
        bool root;
        std::vector<std::string> argv;
    } cases[] = {
        {"/u/tamberlo_2.4_amd64.deb", true, {"/usr/bin/dpkg", "-i", "/u/tamberlo_2.4_amd64.deb"}},
        {"/u/TAMBERLO.DEB", true, {"/usr/bin/dpkg", "-i", "/u/TAMBERLO.DEB"}},
        {"/u/tamberlo.deb", false, {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", "/u/tamberlo.deb"}},
        {"/u/tamberlo.deb.run", true, {"/u/tamberlo.deb.run"}},
        {"/u/my.debian", false, {"/u/my.debian"}},
        {"/u/setup \"quoted\"; rm -rf x", false, {"/u/setup \"quoted\"; rm -rf x"}},
        {"/u.deb/setup", true, {"/u.deb/setup"}},
    };
    for (const Case& c : cases) EXPECT_EQ(InstallerCommand(c.path, c.root), c.argv) << c.path;
}

// The refused keys reach the different checks: "." and ".." parts anywhere in the key, an empty
// last part, a leading dot, a backslash and a control character. "a//b/setup.run" shows that an
// empty part in the middle does no harm.
TEST(CarrowinInstaller, TakesOnlyTheLastPartOfAPlainKey) {
    struct Case {
        const char* key;
        const char* name;  // nullptr: refused
    } cases[] = {
        {"releases/tamberlo_2.4_amd64.deb", "tamberlo_2.4_amd64.deb"},
        {"setup.run", "setup.run"},
        {"a//b/setup.run", "setup.run"},
        {"releases/../setup.run", nullptr},
        {"../setup.run", nullptr},
        {"releases/./setup.run", nullptr},
        {"releases/..", nullptr},
        {"releases/", nullptr},
        {"releases/.hidden", nullptr},
        {"releases\\setup.run", nullptr},
        {"releases/set\nup.run", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string name;
        const bool ok = LocalNameForKey(c.key, &name);
        EXPECT_EQ(ok, c.name != nullptr) << c.key;
        // The name is compared only for a key that was accepted and should have been; for a
        // refused key c.name is null and cannot be compared with a string.
        if (ok && c.name) {
            EXPECT_EQ(name, c.name) << c.key;
        }
    }
}

// Gives each test a fresh folder with a signed script in it. The script leaves the marker file
// when it runs, so the marker tells whether the installer was really started.
class CarrowinSignedRelease : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(signer_.Create(dir_.path()));
        marker_ = dir_.file("installer-ran");
        installer_ = dir_.file("tamberlo-setup.run");
        ASSERT_TRUE(WriteWholeFile(installer_, MarkerScript(marker_)));
        // Signing comes after the script is written, because the signature covers the file's
        // bytes; a later change to the file needs a new signature.
        ASSERT_TRUE(signer_.Sign(installer_));
    }
    testsupport::TempDir dir_;
    ReleaseSigner signer_;
    std::string marker_, installer_;
};

// Starts from a file, key and signature that verify, then spoils one of them per case, so each
// refusal can be traced to that one change. RunInstaller is then tried on the same state and must
// refuse for the same reason.
TEST_F(CarrowinSignedRelease, VerifiesOnlyTheSignedBytesUnderTheReleaseKey) {
    std::string reason;
    EXPECT_TRUE(VerifyDetachedSignature(installer_, signer_.PublicKeyHex(), &reason)) << reason;
    // Blanks and a line end around the key do not count towards its 64 digits.
    EXPECT_TRUE(VerifyDetachedSignature(installer_, " " + signer_.PublicKeyHex() + "\n", &reason)) << reason;

    testsupport::TempDir otherDir;
    ReleaseSigner other;
    // A real key of the right length, so its case gets past the format check and fails in the
    // verification itself.
    ASSERT_TRUE(other.Create(otherDir.path()));
    const std::string signature = ReadWholeFile(installer_ + ".sig");
    // The cases rely on this size: 63 zero bytes plus the last byte make 64 again and reach the
    // verification, while substr(1) leaves 63 and fails the length check.
    ASSERT_EQ(signature.size(), 64u);
    struct Case {
        const char* why;
        std::string key;
        std::string file;       // "" keeps the file
        std::string signature;  // "-" removes it
        // A fragment is enough, since some of the full reasons also contain the temporary path.
        const char* reason;
    } cases[] = {
        {"another key", other.PublicKeyHex(), "", signature, "does not verify"},
        {"file changed", signer_.PublicKeyHex(), MarkerScript(marker_) + "id\n", signature, "does not verify"},
        {"signature changed", signer_.PublicKeyHex(), "", std::string(63, '\0') + signature.substr(63),
         "does not verify"},
        {"signature short", signer_.PublicKeyHex(), "", signature.substr(1), "not 64 bytes"},
        {"signature missing", signer_.PublicKeyHex(), "", "-", "no signature"},
        {"key not hex", std::string(64, 'g'), "", signature, "not 64 hexadecimal"},
        {"key short", signer_.PublicKeyHex().substr(2), "", signature, "not 64 hexadecimal"},
        {"no key", "", "", signature, "not 64 hexadecimal"},
    };
    const std::string original = ReadWholeFile(installer_);
    for (const Case& c : cases) {
        // File and signature are both set anew in each round, because the case before may have
        // changed the one or removed the other.
        ASSERT_TRUE(WriteWholeFile(installer_, c.file.empty() ? original : c.file));
        if (c.signature == "-")
            plat::fs::RemoveFile(installer_ + ".sig");
        else
            ASSERT_TRUE(WriteWholeFile(installer_ + ".sig", c.signature));
        EXPECT_FALSE(VerifyDetachedSignature(installer_, c.key, &reason)) << c.why;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.why << ": " << reason;

        std::ostringstream out;
        std::string why;
        EXPECT_FALSE(RunInstaller(installer_, c.key, out, &why)) << c.why;
        EXPECT_NE(out.str().find("ERROR: the release '" + installer_ + "' is not installed: " + reason),
                  std::string::npos)
            << out.str();
        // The caller gets the reason alone; the "ERROR:" wording around it belongs to the stream.
        EXPECT_EQ(why, reason);
        // A refused signature and a failed start are reported with different lines, and here no
        // start may have been tried.
        EXPECT_EQ(out.str().find("Failed to launch program"), std::string::npos) << out.str();
        EXPECT_FALSE(plat::fs::Exists(marker_)) << c.why;
    }
}

TEST_F(CarrowinSignedRelease, RunsAVerifiedProgramToItsEndAndReportsItsExitCode) {
    std::ostringstream out;
    ASSERT_TRUE(RunInstaller(installer_, signer_.PublicKeyHex(), out)) << out.str();
    // The marker is read straight after the call, so this also shows that RunInstaller waited for
    // the script to finish. The call above leaves out why, which covers its null default.
    EXPECT_EQ(ReadWholeFile(marker_), installer_ + " \n");
    struct stat st {};
    ASSERT_EQ(stat(installer_.c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves read, write and execute to the owner and
    // nothing to others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(WriteWholeFile(installer_, "#!/bin/sh\nexit 3\n"));
    // Without a new signature the changed script would be refused before its exit code could be
    // seen.
    ASSERT_TRUE(signer_.Sign(installer_));
    std::ostringstream failing;
    EXPECT_FALSE(RunInstaller(installer_, signer_.PublicKeyHex(), failing));
    EXPECT_NE(failing.str().find("ended with exit code 3"), std::string::npos) << failing.str();

    // Signed but not a program the system can start.
    ASSERT_TRUE(WriteWholeFile(installer_, "no interpreter line"));
    // A valid signature takes the file past the verification, so the failure has to come from the
    // start.
    ASSERT_TRUE(signer_.Sign(installer_));
    std::ostringstream unstartable;
    EXPECT_FALSE(RunInstaller(installer_, signer_.PublicKeyHex(), unstartable));
    // The command is the path alone, as a program gets no arguments.
    EXPECT_NE(unstartable.str().find("ERROR: Failed to launch program '" + installer_ + "'"), std::string::npos)
        << unstartable.str();
}

}  // namespace
