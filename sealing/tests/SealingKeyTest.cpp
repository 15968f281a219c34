/*
 * Tests sealing key files in both directions, with the openssl program as the second
 * implementation: a file built from openssl's output must be opened by KelVorakUserSealingKey, and
 * a file made by the sealkey program must be unwrapped by openssl. PBKDF2-HMAC-SHA256 turns
 * passphrase, salt and iteration count into a 32-byte key, and AES-256-CBC under that key and the
 * file's IV wraps an XML document with the master key in hex and its SHA-256. The other tests give
 * damaged, oversized or odd input and expect a refusal, no key left in the object and, from the
 * program, no file written. An openssl with the kdf command must be on the machine.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "sealing/KelVorakMasterSealingKey.h"
#include "sealing/KelVorakUserSealingKey.h"
#include "sealing/SealingHex.h"
#include "sealing/UserKeyFileWriter.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using sealingtest::RunProgram;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// openssl's PBKDF2-HMAC-SHA256 of a passphrase, as raw bytes.
std::string OpensslPbkdf2(const std::string& passphrase, const std::string& saltHex, int iterations) {
    std::string out;
    EXPECT_EQ(RunProgram({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:" + passphrase,
                          "-kdfopt", "hexsalt:" + saltHex, "-kdfopt", plat::Format("iter:%d", iterations), "PBKDF2"},
                         "", &out),
              0);
    // openssl prints the derived key as hex pairs with colons between them, so everything but the
    // hex digits is dropped before decoding.
    std::string hex;
    for (const char c : out)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    std::string bytes;
    EXPECT_TRUE(sealing::DecodeHex(hex, &bytes)) << out;
    return bytes;
}

// Runs one AES-256-CBC pass; direction is "-e" or "-d". With -K and -iv given, openssl derives
// nothing itself and puts no salt header before the output, so what comes back is the bare
// ciphertext or plaintext, with the standard block padding added or removed. Without exitCode a
// failing openssl fails the test; with it the caller judges the code.
std::string OpensslCbc(const char* direction, const std::string& keyBytes, const std::string& ivHex,
                       const std::string& input, int* exitCode = nullptr) {
    std::string out;
    const int code = RunProgram({"openssl", "enc", direction, "-aes-256-cbc", "-K", sealingtest::ToLowerHex(keyBytes),
                                 "-iv", ivHex},
                                input, &out);
    if (exitCode) *exitCode = code;
    else EXPECT_EQ(code, 0);
    return out;
}

// With -r openssl prints the digest first and the input's name after it. The first 64 characters
// are the 32 bytes of the SHA-256 in lower-case hex.
std::string Sha256Hex(const std::string& bytes) {
    std::string out;
    EXPECT_EQ(RunProgram({"openssl", "dgst", "-sha256", "-r"}, bytes, &out), 0);
    return out.substr(0, 64);
}

constexpr int kIterations = 1000;  // the derivation's cost is not under test

// The master key document, written here by hand with openssl's digest.
std::string HandWrittenDocument(const std::string& keyBytes, const std::string& hashTypeText = "SHA256") {
    // The hash is taken over the raw key bytes, not over the hex text that stands in the document.
    return "<HxMasterSealingKey><Owner>Registrar</Owner><CreationDate EpochTime=\"1713780000\" />"
           "<RedMasterSealingKey>" +
           sealingtest::ToLowerHex(keyBytes) + "</RedMasterSealingKey><RedMasterSealingKeyHash HashType=\"" +
           hashTypeText + "\">" + Sha256Hex(keyBytes) + "</RedMasterSealingKeyHash></HxMasterSealingKey>";
}

// Goes the writer's way without the writer: passphrase and salt give the wrapping key, the
// wrapping key encrypts the document, and the result is put into the file as hex. An error made
// alike in the project's own writer and reader would not show in a round trip between them, but
// shows here.
TEST(UserSealingKey, AKeyFileMadeByOpensslIsUncovered) {
    TempDir dir;
    const std::string master = sealingtest::PatternBytes(32, 7);
    // 40 digits, so a 20-byte salt. The IV below has 32 digits for the 16 bytes of an AES block.
    const std::string saltHex = "00112233445566778899aabbccddeeff0f1e2d3c";
    const std::string ivHex = "0f0e0d0c0b0a09080706050403020100";
    const std::string kek = OpensslPbkdf2("court reporter 7", saltHex, kIterations);
    const std::string wrapped = OpensslCbc("-e", kek, ivHex, HandWrittenDocument(master));
    // Lower-case hex throughout: either case is read.
    const std::string file = dir.file("clerk.xml");
    // Salt, iteration count and IV stand in the file unencrypted, because the reader needs them to
    // derive the wrapping key again from the passphrase alone.
    ASSERT_TRUE(WriteWholeFile(
        file, "<?xml version=\"1.0\" ?>\n<HxUserSealingKey>\n  <CreationDate EpochTime=\"1713780000\"></CreationDate>\n"
              "  <BlackMasterSealingKey Iv=\"" +
                  ivHex + "\">" + sealingtest::ToLowerHex(wrapped) +
                  "</BlackMasterSealingKey>\n  <UserKeyDerivation Salt=\"" + saltHex +
                  plat::Format("\" Iterations=\"%d\">PBKDF2</UserKeyDerivation>\n", kIterations) +
                  "  <UserName>Clerk</UserName>\n</HxUserSealingKey>\n"));

    KelVorakUserSealingKey user;
    // User name and iteration count can be had after reading alone; the master key, its owner
    // included, only after the passphrase has uncovered it.
    ASSERT_TRUE(user.readFromFile(file)) << user.errorText();
    EXPECT_EQ(user.userNameIs(), "Clerk");
    EXPECT_EQ(user.iterationCountIs(), kIterations);
    ASSERT_TRUE(user.uncoverMasterKey("court reporter 7")) << user.errorText();
    const KelVorakMasterSealingKey* key = user.masterKeyIs();
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->isValid());
    EXPECT_EQ(key->ownerIs(), "Registrar");
    ASSERT_EQ(key->keyLengthIs(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->keyIs()), 32), master);

    // A wrong passphrase after a right one leaves no key at all.
    EXPECT_FALSE(user.uncoverMasterKey("court reporter 8"));
    // The pointer taken above is not used again after the second call: a failed uncovering drops
    // the key that the earlier one gave.
    EXPECT_EQ(user.masterKeyIs(), nullptr);
    EXPECT_NE(user.errorText().find("passphrase"), std::string::npos) << user.errorText();
    EXPECT_EQ(user.errorText().find("court"), std::string::npos) << "the passphrase is never shown";
}

std::string SealkeyProgram() { return testsupport::BuildTreeFile(SEALKEY_PATH); }

// Looks only at direct children of the root. A missing element, a missing attribute and an empty
// one all give "", so a caller that needs a value must check it. The value points into the
// document, which ends with this function, and is therefore returned as a string of its own.
std::string AttributeOf(const std::string& xml, const char* element, const char* attribute) {
    TiXmlDocument document;
    EXPECT_EQ(xmlnesting::Parse(document, xml), "");
    const TiXmlElement* found = document.RootElement() ? document.RootElement()->FirstChildElement(element) : nullptr;
    const char* value = found ? found->Attribute(attribute) : nullptr;
    return value ? value : "";
}

// Works on the key file and on the decrypted master key document alike, since both keep their
// values directly below the root. An element that is missing or has no text gives "".
std::string TextOf(const std::string& xml, const char* element) {
    TiXmlDocument document;
    EXPECT_EQ(xmlnesting::Parse(document, xml), "");
    const TiXmlElement* found = document.RootElement() ? document.RootElement()->FirstChildElement(element) : nullptr;
    return found && found->GetText() ? found->GetText() : "";
}

TEST(SealkeyProgram, MakesKeyFilesThatOpensslUnwrapsAndAddsUsersOfTheSameKey) {
    TempDir dir;
    const std::string first = dir.file("registrar.xml");
    std::string out;
    // The passphrase goes in as a line on standard input, not as an argument; the refusal test
    // below checks that there is no option for it.
    ASSERT_EQ(RunProgram({SealkeyProgram(), "new", "--user", "Registrar", "--out", first, "--iterations", "1000"},
                         "first passphrase\n", &out),
              0)
        << out;
    const std::string text = testsupport::ReadWholeFile(first);
    EXPECT_EQ(text.find("first passphrase"), std::string::npos);

    // openssl's own commands unwrap it to the master key document.
    std::string wrapped;
    ASSERT_TRUE(sealing::DecodeHex(TextOf(text, "BlackMasterSealingKey"), &wrapped));
    const int iterations = std::stoi(AttributeOf(text, "UserKeyDerivation", "Iterations"));
    EXPECT_EQ(iterations, 1000);
    const std::string kek = OpensslPbkdf2("first passphrase", AttributeOf(text, "UserKeyDerivation", "Salt"), iterations);
    // This is also a check of the wrapping key: with a wrong one the padding at the end would
    // almost surely be bad, openssl would exit with an error, and the helper would fail the test.
    const std::string document = OpensslCbc("-d", kek, AttributeOf(text, "BlackMasterSealingKey", "Iv"), wrapped);
    TiXmlDocument parsed;
    EXPECT_EQ(xmlnesting::Parse(parsed, document), "");
    ASSERT_NE(parsed.RootElement(), nullptr) << document;
    EXPECT_STREQ(parsed.RootElement()->Value(), "HxMasterSealingKey");
    EXPECT_EQ(TextOf(document, "Owner"), "Registrar");
    EXPECT_EQ(TextOf(document, "RedMasterSealingKey").size(), 64u) << "a 32-byte master key";

    // "add": the first user's passphrase, then the new user's.
    const std::string second = dir.file("clerk.xml");
    ASSERT_EQ(RunProgram({SealkeyProgram(), "add", "--from", first, "--user", "Clerk", "--out", second, "--iterations",
                          "1000"},
                         "first passphrase\nclerk's passphrase\n", &out),
              0)
        << out;
    KelVorakUserSealingKey registrar, clerk;
    ASSERT_TRUE(registrar.readFromFile(first));
    ASSERT_TRUE(clerk.readFromFile(second));
    ASSERT_TRUE(registrar.uncoverMasterKey("first passphrase"));
    ASSERT_TRUE(clerk.uncoverMasterKey("clerk's passphrase"));
    EXPECT_EQ(clerk.userNameIs(), "Clerk");
    // The length is asserted before 32 bytes are read through the pointer.
    ASSERT_EQ(clerk.masterKeyIs()->keyLengthIs(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clerk.masterKeyIs()->keyIs()), 32),
              std::string(reinterpret_cast<const char*>(registrar.masterKeyIs()->keyIs()), 32));
    // Both files hold the same master key, but each is wrapped under its own user's passphrase, so
    // the first user's does not open the second user's file.
    EXPECT_FALSE(clerk.uncoverMasterKey("first passphrase"));
}

TEST(SealkeyProgram, RefusesBadRequestsAndWritesNothing) {
    TempDir dir;
    const std::string existing = dir.file("existing.xml");
    ASSERT_TRUE(WriteWholeFile(existing, "keep me"));
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
    };
    // The input holds as many passphrase lines as the command reads, one for "new" and two for
    // "add", except where the missing or empty passphrase is itself the case. Otherwise a request
    // could be refused for want of a passphrase and hide that its real fault went unnoticed.
    // 10000001 is the first count above the limit.
    const Case cases[] = {
        {"no command", {}, "p\n"},
        {"unknown command", {"remove", "--user", "x", "--out", dir.file("a")}, "p\n"},
        {"no user", {"new", "--out", dir.file("a")}, "p\n"},
        {"a passphrase option does not exist", {"new", "--user", "x", "--out", dir.file("a"), "--passphrase", "p"}, ""},
        {"no passphrase on the input", {"new", "--user", "x", "--out", dir.file("a")}, ""},
        {"an empty passphrase", {"new", "--user", "x", "--out", dir.file("a")}, "\n"},
        {"iterations 0", {"new", "--user", "x", "--out", dir.file("a"), "--iterations", "0"}, "p\n"},
        {"iterations above 10 million", {"new", "--user", "x", "--out", dir.file("a"), "--iterations", "10000001"}, "p\n"},
        {"an existing output", {"new", "--user", "x", "--out", existing}, "p\n"},
        {"add from a missing file", {"add", "--from", dir.file("none"), "--user", "y", "--out", dir.file("a")}, "p\nq\n"},
        {"add from a file that is no key", {"add", "--from", existing, "--user", "y", "--out", dir.file("a")}, "p\nq\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{SealkeyProgram()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string out;
        EXPECT_NE(sealingtest::RunProgramMerged(argv, c.input, &out), 0) << c.what;
        // The program's name before the message shows that it refused the request itself; a crash
        // or a failed start would also give a non-zero exit code.
        EXPECT_NE(out.find("tamberlo-sealkey:"), std::string::npos) << c.what << ": " << out;
        EXPECT_FALSE(plat::fs::Exists(dir.file("a"))) << c.what;
    }
    EXPECT_EQ(testsupport::ReadWholeFile(existing), "keep me");
}

// A good key file made by the writer, and the values it holds.
struct GoodKeyFile {
    std::string text;
    // Hex text exactly as it stands in the file, so that the cases below can search for it and
    // replace it.
    std::string salt, iv, wrapped;
};

GoodKeyFile MakeGoodKeyFile(const std::string& passphrase) {
    const std::vector<uint8_t> key = sealingtest::CountingKey(32);
    const std::string document = sealing::MasterKeyDocument(key.data(), key.size(), "Registrar", 1713780000);
    sealing::UserKeyFileRequest request;
    request.userName = "Clerk";
    request.iterations = kIterations;
    request.creationTime = 1713780000;
    GoodKeyFile good;
    std::string error;
    EXPECT_TRUE(sealing::WrapMasterKeyDocument(document, passphrase, request, &good.text, &error)) << error;
    // The request names no salt or IV, so both are read back from the finished file.
    good.salt = AttributeOf(good.text, "UserKeyDerivation", "Salt");
    good.iv = AttributeOf(good.text, "BlackMasterSealingKey", "Iv");
    good.wrapped = TextOf(good.text, "BlackMasterSealingKey");
    return good;
}

TEST(UserSealingKey, RefusesBadKeyFiles) {
    TempDir dir;
    const GoodKeyFile good = MakeGoodKeyFile("pass");
    // Replaces the first occurrence only. A text that is not found fails the test, since the case
    // would otherwise try the good file unchanged.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = good.text;
        const size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) changed.replace(at, from.size(), to);
        return changed;
    };
    const std::string iterations = plat::Format("Iterations=\"%d\"", kIterations);
    struct Case {
        const char* what;
        std::string text;
    };
    // Several cases sit just past a limit or keep the length right, so that a length check alone
    // does not catch them. 2050 digits are 1025 bytes of salt, one too many. The IV with a blank
    // keeps 30 digits and adds " 0", which is again 32 characters. "zz" and "g" replace as many
    // digits as they bring. "1000x" would pass as 1000 if parsing stopped at the first character
    // that is no digit.
    const Case cases[] = {
        {"another root", with("HxUserSealingKey>", "HxOtherKey>")},
        {"not XML", good.text.substr(0, good.text.size() / 2)},
        {"empty user name", with("<UserName>Clerk</UserName>", "<UserName />")},
        {"no creation date", with("<CreationDate", "<CreatedOn")},
        {"no wrapped key", with("<BlackMasterSealingKey", "<RedMasterSealingKey")},
        {"no salt", with("Salt=", "Pepper=")},
        {"empty salt", with("Salt=\"" + good.salt + "\"", "Salt=\"\"")},
        {"no iterations", with(iterations, "")},
        {"empty epoch time", with("EpochTime=\"1713780000\"", "EpochTime=\"\"")},
        {"no IV", with("Iv=", "Xv=")},
        {"salt not hex", with("Salt=\"" + good.salt, "Salt=\"zz" + good.salt.substr(2))},
        {"salt of odd length", with("Salt=\"" + good.salt, "Salt=\"0" + good.salt)},
        {"salt over 1024 bytes", with("Salt=\"" + good.salt, "Salt=\"" + std::string(2050, 'a'))},
        {"IV of 15 bytes", with("Iv=\"" + good.iv, "Iv=\"" + good.iv.substr(2))},
        {"IV of 17 bytes", with("Iv=\"" + good.iv, "Iv=\"00" + good.iv)},
        {"IV with a blank", with("Iv=\"" + good.iv, "Iv=\"" + good.iv.substr(0, 30) + " 0")},
        {"wrapped key not hex", with(">" + good.wrapped, ">g" + good.wrapped.substr(1))},
        {"wrapped key one digit short", with(">" + good.wrapped, ">" + good.wrapped.substr(1))},
        {"iterations -1", with(iterations, "Iterations=\"-1\"")},
        {"iterations 0", with(iterations, "Iterations=\"0\"")},
        {"iterations 2^31-1", with(iterations, "Iterations=\"2147483647\"")},
        {"iterations not a number", with(iterations, "Iterations=\"1000x\"")},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("key.xml");
        ASSERT_TRUE(WriteWholeFile(file, c.text));
        KelVorakUserSealingKey key;
        EXPECT_FALSE(key.readFromFile(file)) << c.what;
        EXPECT_FALSE(key.errorText().empty()) << c.what;
        // The passphrase is the right one, so this shows that a refused file leaves nothing in the
        // object that could still be uncovered.
        EXPECT_FALSE(key.uncoverMasterKey("pass")) << c.what;
        EXPECT_EQ(key.masterKeyIs(), nullptr) << c.what;
    }

    // The good file, and a creation date without text, are read.
    for (const std::string& text : {good.text, with("<CreationDate EpochTime=\"1713780000\" />",
                                                    "<CreationDate EpochTime=\"1713780000\"></CreationDate>")}) {
        const std::string file = dir.file("key.xml");
        ASSERT_TRUE(WriteWholeFile(file, text));
        KelVorakUserSealingKey key;
        ASSERT_TRUE(key.readFromFile(file)) << key.errorText();
        EXPECT_TRUE(key.uncoverMasterKey("pass")) << key.errorText();
        // Differs from the right passphrase only in case, and comes after a success, so the key
        // uncovered just before must be gone.
        EXPECT_FALSE(key.uncoverMasterKey("Pass"));
        EXPECT_EQ(key.masterKeyIs(), nullptr);
    }
    KelVorakUserSealingKey missing;
    EXPECT_FALSE(missing.readFromFile(dir.file("none.xml")));
    EXPECT_FALSE(missing.readFromFile(dir.path())) << "a folder";
}

// Key files as a hostile hand leaves them: each refused at once, with the
// reason that is its own (a 100 MB file was once read whole and then
// refused as nesting too deep).
TEST(HostileFiles, KeyFilesPastTheirBoundsAreRefusedAtOnceWithTheirReason) {
    TempDir dir;
    const std::string large = dir.file("large.xml");
    {
        // Sparse: the size without the disk.
        ASSERT_TRUE(WriteWholeFile(large, "<HxUserSealingKey>"));
        // 100 << 20 is 104857600 bytes, far above the 64 KiB allowed; all after the opening tag
        // reads as zeros.
        ASSERT_EQ(::truncate(large.c_str(), 100 << 20), 0);
    }
    std::string deep;
    // 20000 times three characters is 60000 bytes, below the 65536 of the size limit, so the file
    // gets past that check and must be stopped by the one on depth.
    for (int i = 0; i < 20000; ++i) deep += "<a>";
    const std::string nested = dir.file("nested.xml");
    ASSERT_TRUE(WriteWholeFile(nested, deep));
    const std::string fifo = dir.file("fifo.xml");
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever: the
    // reader has to notice the file's type without hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"100 MB", large, "is larger than 64 KiB: no key file is."},
        {"20000 levels deep", nested, "elements nest deeper than 64 levels"},
        {"a FIFO", fifo, "cannot be read (not a regular file)"},
        {"a folder", dir.path(), "cannot be read (Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KelVorakUserSealingKey key;
        EXPECT_FALSE(key.readFromFile(c.path));
        EXPECT_NE(key.errorText().find(c.reason), std::string::npos) << key.errorText();
        KelVorakMasterSealingKey master(c.path, "File");
        EXPECT_FALSE(master.isValid());
    }
    KelVorakMasterSealingKey master(large, "File");
    EXPECT_EQ(master.errorText(), "The master key file is larger than 64 KiB: no key file is.");
}

TEST(MasterSealingKey, IsValidOnlyWithAFullHashOfAnAesKey) {
    TempDir dir;
    // Key and hash are given separately so that a case can make them disagree.
    auto document = [](const std::string& keyHex, const std::string& hashHex, const std::string& type = "SHA256") {
        return "<HxMasterSealingKey><Owner>R</Owner><CreationDate EpochTime=\"1\" /><RedMasterSealingKey>" + keyHex +
               "</RedMasterSealingKey><RedMasterSealingKeyHash HashType=\"" + type + "\">" + hashHex +
               "</RedMasterSealingKeyHash></HxMasterSealingKey>";
    };
    // The cases call this once for the key and once for its hash, so the same size must give the
    // same bytes each time.
    auto keyOf = [](size_t size) { return sealingtest::PatternBytes(size, static_cast<uint32_t>(size)); };
    auto hexOf = [](const std::string& bytes) { return sealing::EncodeHex(bytes); };
    auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    };
    const std::string key32 = keyOf(32);
    const std::string hash32 = Sha256Hex(key32);
    struct Case {
        const char* what;
        std::string document;
        bool valid;
    };
    // AES takes keys of 16, 24 or 32 bytes. The 20-byte and 33-byte keys come with their correct
    // hashes, so only their length can refuse them. The hash's digits may be in either case, but
    // its type must read exactly "SHA256". The 31-byte hash is the right one without its first
    // byte, and "0" is a single digit: a comparison over only part of the hash must not accept
    // them.
    const Case cases[] = {
        {"32-byte key", document(hexOf(key32), hash32), true},
        {"32-byte key, hash in upper case", document(hexOf(key32), upper(hash32)), true},
        {"24-byte key", document(hexOf(keyOf(24)), Sha256Hex(keyOf(24))), true},
        {"16-byte key", document(hexOf(keyOf(16)), Sha256Hex(keyOf(16))), true},
        {"20-byte key", document(hexOf(keyOf(20)), Sha256Hex(keyOf(20))), false},
        {"33-byte key", document(hexOf(keyOf(33)), Sha256Hex(keyOf(33))), false},
        {"hash type in lower case", document(hexOf(key32), hash32, "sha256"), false},
        {"one-digit hash", document(hexOf(key32), "0"), false},
        {"31-byte hash", document(hexOf(key32), hash32.substr(2)), false},
        {"hash of another key", document(hexOf(key32), Sha256Hex(keyOf(31))), false},
        {"key not hex", document("x" + hexOf(key32).substr(1), hash32), false},
        {"another root", "<Other><Owner>R</Owner></Other>", false},
        {"not XML", "<HxMasterSealingKey>", false},
    };
    for (const Case& c : cases) {
        KelVorakMasterSealingKey key(c.document, "String");
        EXPECT_EQ(key.isValid(), c.valid) << c.what << ": " << key.errorText();
        if (!c.valid) {
            // A refused key reports length 0, so a caller that goes by the length finds no key
            // bytes to use.
            EXPECT_EQ(key.keyLengthIs(), 0u) << c.what;
        }
    }
    const std::string file = dir.file("master.xml");
    ASSERT_TRUE(WriteWholeFile(file, document(hexOf(key32), hash32)));
    // The second argument decides how the first is taken: "File" as a path to read, "String" as
    // the document itself. The same path given as "String" is parsed as XML and refused.
    EXPECT_TRUE(KelVorakMasterSealingKey(file, "File").isValid());
    EXPECT_FALSE(KelVorakMasterSealingKey(dir.file("none.xml"), "File").isValid());
    EXPECT_FALSE(KelVorakMasterSealingKey(file, "String").isValid()) << "a path is no document";
}

}  // namespace
