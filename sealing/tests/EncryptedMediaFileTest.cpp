/*
 * Seals small files in a temporary folder and checks the result from outside: against a fixed byte
 * string, against openssl and sha256sum, and by restoring it. Describe sets up a complete
 * description, a test changes or keeps it, encrypt writes into sealed/, and a second object built
 * from that path reads the header before decrypt writes into restored/. The failure tests run
 * tables of single changes to a good case, and each checks the error text and that the target
 * folder stays empty. The folders are therefore listed whole, so that a leftover temporary file
 * would show too.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"
#include "CommonLibrary/audioVideo/SealedCompressedVideoFile.h"
#include "platform/fs/fs.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using sealingtest::CountingKey;
using sealingtest::RunProgram;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

const std::string kName = "J~6626a6ea~5~0~102~250.mp3";
// This is text for the header and is not created on disk; the input really lies in the temporary
// folder's input/.
const std::string kRecordings = "/srv/J/Recordings/000/20240422";

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<plat::fs::DirEntry> entries;
    plat::fs::ListDirectory(folder, &entries);
    std::vector<std::string> names;
    // Names come in the order of the listing, which is enough because the tests compare with one
    // name or with none.
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// A file to seal in input/, described as the sealing code would.
KelVorakEncryptedMediaFile Describe(const TempDir& dir, const std::string& bytes, const std::string& sealedName) {
    plat::fs::CreateDirectories(dir.file("input"));
    plat::fs::CreateDirectories(dir.file("sealed"));
    plat::fs::CreateDirectories(dir.file("restored"));
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(WriteWholeFile(dir.file("input/" + kName), bytes));
    KelVorakEncryptedMediaFile file;
    file.setOutputLocation(dir.file("sealed"), sealedName);
    file.setOriginalLocation(kRecordings, kName);
    file.setInputLocation(dir.file("input"), kName);
    // Quarters and halves of a second are exact in binary, so the times can be compared closely
    // after their way through the header's text.
    file.setStartTime(1713780000.25);
    file.setEndTime(1713780060.5);
    return file;
}

void FixedIv(uint8_t* iv, size_t size) {
    // For 16 bytes this gives 00 to 0F, the Iv that the expected header shows. A random IV would
    // change the ciphertext and its hash on every run.
    for (size_t i = 0; i < size; ++i) iv[i] = static_cast<uint8_t>(i);
}

std::string Upper(std::string text) {
    // sha256sum prints lower-case digits while the header holds upper-case ones. The lambda takes
    // unsigned char because toupper is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Restores the locale a test changed.
class LocaleGuard {
public:
    // With a null argument setlocale changes nothing and names the current locale. The name is
    // copied into a string because a later setlocale call may overwrite the returned buffer.
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

// German writes a decimal comma, so number formatting that followed the locale would put
// "1713780000,250" into the header and the comparison would fail.
TEST(EncryptedMediaFile, WritesTheHeaderByteForByteInEveryLocale) {
    // "abc" under the key 00..1F and the IV 00..0F, as openssl enc -aes-256-cfb gives it.
    const std::string cipher = "\x3b\x0c\x67";
    const std::string golden =
        "<KelVorakEncryptedMediaFile FormatVersion=\"1.0\"><OriginalFilePath>/srv/J/Recordings/000/20240422"
        "</OriginalFilePath><OriginalFileName>J~6626a6ea~5~0~102~250.mp3</OriginalFileName>"
        "<OriginalFileLength>3</OriginalFileLength><StartTime epochTime=\"1713780000.250\" />"
        "<EndTime epochTime=\"1713780060.500\" /><OriginalFileHash HashType=\"SHA256\">"
        "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD</OriginalFileHash>"
        "<EncryptedDataHash HashType=\"SHA256\">8FBF193043DCE621C8E44873F8CF3E4475578BD799A01CEA14D3E42FBE478365"
        "</EncryptedDataHash><Cipher Iv=\"000102030405060708090A0B0C0D0E0F\" keyLengthBytes=\"32\" Mode=\"CFB\">AES"
        "</Cipher></KelVorakEncryptedMediaFile>";
    const std::vector<uint8_t> key = CountingKey(32);
    // The guard stands outside the loop, so the old locale comes back even when an ASSERT leaves
    // the test early.
    LocaleGuard guard;
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // A null result means the locale is missing. That is recorded as a failure, not skipped
        // quietly, and the other locale still runs.
        if (!std::setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << locale << " is not installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
            continue;
        }
        TempDir dir;
        KelVorakEncryptedMediaFile file = Describe(dir, "abc", "piece.sealedAudio");
        file.setIvSource(FixedIv);
        ASSERT_TRUE(file.encrypt(key.data(), 32)) << file.errorText();
        // The sealed file is the ciphertext, one zero byte and the header, in that order. The zero
        // byte is built by count because a "\0" literal would add nothing.
        EXPECT_EQ(ReadWholeFile(dir.file("sealed/piece.sealedAudio")), cipher + std::string(1, '\0') + golden)
            << locale;
        EXPECT_EQ(NamesIn(dir.file("sealed")), std::vector<std::string>{"piece.sealedAudio"});

        bool ok = false;
        // Reading happens under the same locale, since a parser expecting a comma would stop at
        // the point and lose the .25. The duration is 60.5 - 0.25 = 60.25.
        KelVorakEncryptedMediaFile read(dir.file("sealed/piece.sealedAudio"), &ok);
        ASSERT_TRUE(ok) << read.errorText();
        EXPECT_DOUBLE_EQ(read.startTimeIs(), 1713780000.25) << locale;
        EXPECT_DOUBLE_EQ(read.durationIs(), 60.25) << locale;
    }
}

TEST(EncryptedMediaFile, OpensslDecryptsTheCiphertextAndSha256sumAgreesWithTheHeader) {
    TempDir dir;
    // This makes 2109497 bytes, which leaves 9 over after whole blocks of 16. CFB needs no
    // padding, so the ciphertext must have the same length.
    const std::string plain = sealingtest::PatternBytes((2 << 20) + 12345, 11);  // across chunks, not whole blocks
    const std::vector<uint8_t> key = CountingKey(32);
    KelVorakEncryptedMediaFile file = Describe(dir, plain, "J~6626a6ea~5~0~102~250.sealedAudio");
    ASSERT_TRUE(file.encrypt(key.data(), 32)) << file.errorText();
    const std::string sealedPath = dir.file("sealed/J~6626a6ea~5~0~102~250.sealedAudio");

    bool ok = false;
    KelVorakEncryptedMediaFile sealed(sealedPath, &ok);
    ASSERT_TRUE(ok) << sealed.errorText();
    EXPECT_EQ(sealed.originalFileNameIs(), kName);
    EXPECT_EQ(sealed.originalFolderIs(), kRecordings);
    // An object read from a sealed file takes its input folder from the header, not from where the
    // bytes were read when sealing; its output folder is where the sealed file lies.
    EXPECT_EQ(sealed.inputFolderIs(), kRecordings);
    EXPECT_EQ(sealed.outputFolderIs(), dir.file("sealed"));
    EXPECT_EQ(sealed.originalLengthIs(), plain.size());
    EXPECT_EQ(sealed.keyLengthIs(), 32);

    // The ciphertext starts at byte 0 and is as long as the plain text, so this cuts off the zero
    // byte and the header.
    const std::string ciphertext = ReadWholeFile(sealedPath).substr(0, plain.size());
    std::string out;
    // Another implementation gets just the key and the header's Iv. An error made alike in encrypt
    // and decrypt would pass a round trip but not this.
    ASSERT_EQ(RunProgram({"openssl", "enc", "-d", "-aes-256-cfb", "-K", sealingtest::ToLowerHex(std::string(
                                                                           key.begin(), key.end())),
                          "-iv", sealed.ivIs()},
                         ciphertext, &out),
              0);
    EXPECT_TRUE(out == plain) << "openssl's plain text differs";
    ASSERT_EQ(RunProgram({"sha256sum"}, plain, &out), 0);
    // The program prints 64 hex digits followed by a file name, which is cut off.
    EXPECT_EQ(Upper(out.substr(0, 64)), sealed.originalHashIs());
    ASSERT_EQ(RunProgram({"sha256sum"}, ciphertext, &out), 0);
    EXPECT_EQ(Upper(out.substr(0, 64)), sealed.encryptedDataHashIs());

    // Our own decrypt restores it, and never over an existing file.
    ASSERT_TRUE(sealed.decrypt(key.data(), 32, dir.file("restored"), "")) << sealed.errorText();
    EXPECT_TRUE(ReadWholeFile(dir.file("restored/" + kName)) == plain);
    // Other contents are put in the place of the restored file, so both an overwrite and a removal
    // by the refused decrypt would show.
    ASSERT_TRUE(WriteWholeFile(dir.file("restored/" + kName), "a newer recording"));
    EXPECT_FALSE(sealed.decrypt(key.data(), 32, dir.file("restored"), ""));
    EXPECT_EQ(ReadWholeFile(dir.file("restored/" + kName)), "a newer recording");
    EXPECT_EQ(NamesIn(dir.file("restored")), std::vector<std::string>{kName});

    // The media library's placeholders read the same header.
    KelVorakSealedCompressedAudioFile audio(sealedPath);
    EXPECT_TRUE(audio.headerWasRead());
    EXPECT_DOUBLE_EQ(audio.getStartTime(), 1713780000.25);
    EXPECT_DOUBLE_EQ(audio.getEndTime(), 1713780060.5);
    EXPECT_EQ(audio.getUtcOffsetFromName(), 5);
    EXPECT_FALSE(audio.isDecodable());
    // The copy differs in name alone, so the video class must find the same end time in the same
    // header.
    ASSERT_TRUE(plat::fs::CopyFile(sealedPath, dir.file("sealed/J~6626a6ea~5~0~1~250.sealedVideo"), false));
    SealedCompressedVideoFile video(dir.file("sealed/J~6626a6ea~5~0~1~250.sealedVideo"));
    EXPECT_TRUE(video.headerWasRead());
    EXPECT_DOUBLE_EQ(video.getEndTime(), 1713780060.5);

    // A second seal draws another IV: another ciphertext of the same plain bytes.
    const std::string firstIv = file.ivIs();
    const std::string firstCipherHash = file.encryptedDataHashIs();
    ASSERT_TRUE(file.encrypt(key.data(), 32)) << file.errorText();
    EXPECT_NE(file.ivIs(), firstIv);
    EXPECT_NE(file.encryptedDataHashIs(), firstCipherHash);
    EXPECT_EQ(file.originalHashIs(), sealed.originalHashIs());
}

// Frames of an MPEG-1 layer III stream (128 kbit/s, 44.1 kHz) with silent data.
std::string PlainMp3() {
    std::string frame("\xFF\xFB\x90\x64", 4);
    // At 128 kbit/s and 44.1 kHz a frame has 144 * 128000 / 44100 = 417 whole bytes, its 4 header
    // bytes included. Twelve frames make 5004 bytes.
    frame.resize(417, '\0');
    std::string stream;
    for (int i = 0; i < 12; ++i) stream += frame;
    return stream;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.rfind(from);  // the header lies at the end
    // A text that is not found fails the test, so a case cannot run on unchanged bytes unnoticed.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(EncryptedMediaFile, ATamperedSealedFileRestoresNothing) {
    TempDir dir;
    const std::string plain = sealingtest::PatternBytes(5000, 5);
    const std::vector<uint8_t> key = CountingKey(32);
    KelVorakEncryptedMediaFile file = Describe(dir, plain, "good.sealedAudio");
    ASSERT_TRUE(file.encrypt(key.data(), 32)) << file.errorText();
    const std::string good = ReadWholeFile(dir.file("sealed/good.sealedAudio"));
    const std::string hash = file.originalHashIs();
    std::string lower = hash;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<uint8_t> otherKey = key;
    // One flipped bit in the last byte keeps the length right, so the length check cannot be what
    // refuses this key.
    otherKey[31] ^= 1;

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint8_t> key;
    };
    std::string flipped = good;
    // Byte 100 lies well inside the 5000 bytes of ciphertext, so the header stays whole and the
    // damage has to be found through the data.
    flipped[100] ^= 0x01;
    // Each row changes one thing in the good file or its key. Dropping the first byte leaves 4999
    // bytes of ciphertext under a header that says 5000. Taking two hex digits off the Iv leaves
    // 15 bytes. The 10300 letters put in for the folder pass the limit of 10240 by themselves.
    const Case cases[] = {
        {"one ciphertext byte changed", flipped, key},
        {"the ciphertext one byte short", good.substr(1), key},
        {"lower-case hash text", Replaced(good, hash, lower), key},
        {"hash type in lower case", Replaced(good, "HashType=\"SHA256\">" + hash, "HashType=\"sha256\">" + hash), key},
        {"another key length in the header", Replaced(good, "keyLengthBytes=\"32\"", "keyLengthBytes=\"16\""), key},
        {"a key of another length", good, CountingKey(16)},
        {"a key of the right length and the wrong value", good, otherKey},
        {"a mode other than CFB", Replaced(good, "Mode=\"CFB\"", "Mode=\"OFB\""), key},
        {"a cipher other than AES", Replaced(good, ">AES<", ">DES<"), key},
        {"an IV of 15 bytes", Replaced(good, "Iv=\"" + file.ivIs(), "Iv=\"" + file.ivIs().substr(2)), key},
        {"a line break after the header", good + "\n", key},
        {"a trailer over 10240 bytes", Replaced(good, kRecordings, std::string(10300, 'r')), key},
        {"a plain MP3 renamed", PlainMp3(), key},
        {"a traversing OriginalFileName", Replaced(good, ">" + kName + "<", ">../../escaped.mp3<"), key},
        {"a length past the ciphertext", Replaced(good, ">5000<", ">5001<"), key},
    };
    for (const Case& c : cases) {
        // Every case overwrites this one path, whose name is that of the original with ".mp3" cut
        // off and the sealed extension added.
        const std::string path = dir.file("sealed/" + kName.substr(0, kName.size() - 4) + ".sealedAudio");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        bool ok = false;
        KelVorakEncryptedMediaFile sealed(path, &ok);
        // A change may be found while reading the header or only in decrypt, and the test accepts
        // either. In both cases there must be an error text, and an object whose reading failed
        // must refuse to decrypt as well.
        if (ok) {
            EXPECT_FALSE(sealed.decrypt(c.key.data(), static_cast<uint32_t>(c.key.size()), dir.file("restored"), ""))
                << c.what;
            EXPECT_FALSE(sealed.errorText().empty()) << c.what;
        } else {
            EXPECT_FALSE(sealed.errorText().empty()) << c.what;
            EXPECT_FALSE(sealed.decrypt(c.key.data(), static_cast<uint32_t>(c.key.size()), dir.file("restored"), ""))
                << c.what;
        }
        EXPECT_TRUE(NamesIn(dir.file("restored")).empty()) << c.what;
    }
    EXPECT_FALSE(plat::fs::Exists(dir.file("escaped.mp3")));
    // From restored/, the traversing name leads to the folder above the temporary one. The line
    // before looks one level lower, in case a single step was taken.
    EXPECT_FALSE(plat::fs::Exists(dir.file("restored/../../escaped.mp3")));

    // This object has neither read a sealed file nor been described, so it has nothing to decrypt.
    KelVorakEncryptedMediaFile described;
    EXPECT_FALSE(described.decrypt(key.data(), 32, dir.file("restored"), "")) << "nothing was read";
}

TEST(EncryptedMediaFile, RefusesToSealWhatItCannotDescribeAndLeavesNoFile) {
    TempDir dir;
    const std::vector<uint8_t> key = CountingKey(32);
    struct Case {
        const char* what;
        // The change is applied to a complete description, so each row fails for its own reason
        // alone.
        std::function<void(KelVorakEncryptedMediaFile*)> change;
        uint32_t keyLength;
    };
    // AES takes keys of 16, 24 or 32 bytes, so 20 is refused. The folder of 10000 letters is below
    // the limit by itself and passes it with the rest of the header. A header of 10239 bytes and
    // the zero byte before it make 10240.
    const Case cases[] = {
        {"no output name", [](KelVorakEncryptedMediaFile* f) { f->setOutputLocation(f->outputFolderIs(), ""); }, 32},
        {"no original name", [](KelVorakEncryptedMediaFile* f) { f->setOriginalLocation(kRecordings, ""); }, 32},
        {"an original name with a folder",
         [](KelVorakEncryptedMediaFile* f) { f->setOriginalLocation(kRecordings, "../" + kName); }, 32},
        {"no start time", [](KelVorakEncryptedMediaFile* f) { f->setStartTime(-1.0); }, 32},
        {"no end time", [](KelVorakEncryptedMediaFile* f) { f->setEndTime(-1.0); }, 32},
        {"a 20-byte key", [](KelVorakEncryptedMediaFile*) {}, 20},
        {"a header over 10239 bytes",
         [](KelVorakEncryptedMediaFile* f) { f->setOriginalLocation(std::string(10000, 'r'), kName); }, 32},
        {"a missing input", [&](KelVorakEncryptedMediaFile* f) { f->setInputLocation(dir.file("input"), "none"); }, 32},
        {"a folder as input",
         [&](KelVorakEncryptedMediaFile* f) { f->setInputLocation(dir.path(), "input"); }, 32},
        {"a missing output folder",
         [&](KelVorakEncryptedMediaFile* f) { f->setOutputLocation(dir.file("none"), "x.sealedAudio"); }, 32},
    };
    for (const Case& c : cases) {
        KelVorakEncryptedMediaFile file = Describe(dir, "recorded bytes", "x.sealedAudio");
        c.change(&file);
        EXPECT_FALSE(file.encrypt(key.data(), c.keyLength)) << c.what;
        EXPECT_FALSE(file.errorText().empty()) << c.what;
        // No case may leave a file, finished or partial, so the next one starts from an empty
        // folder again.
        EXPECT_TRUE(NamesIn(dir.file("sealed")).empty()) << c.what;
    }
    KelVorakEncryptedMediaFile file = Describe(dir, "recorded bytes", "x.sealedAudio");
    // The length is valid here, so it is the null pointer that has to be refused.
    EXPECT_FALSE(file.encrypt(nullptr, 32));

    // An empty input seals to the separator and the header, and restores nothing.
    KelVorakEncryptedMediaFile empty = Describe(dir, "", "empty.sealedAudio");
    ASSERT_TRUE(empty.encrypt(key.data(), 32)) << empty.errorText();
    const std::string bytes = ReadWholeFile(dir.file("sealed/empty.sealedAudio"));
    ASSERT_FALSE(bytes.empty());
    // With no ciphertext the zero byte comes first, and all that follows must equal the header
    // text that the object reports.
    EXPECT_EQ(bytes[0], '\0');
    EXPECT_EQ(bytes.substr(1), empty.headerText());
    bool ok = false;
    KelVorakEncryptedMediaFile read(dir.file("sealed/empty.sealedAudio"), &ok);
    // The header of an empty recording reads well; it is decrypt that refuses, and it must not
    // leave an empty file behind.
    ASSERT_TRUE(ok);
    EXPECT_FALSE(read.decrypt(key.data(), 32, dir.file("restored"), ""));
    EXPECT_TRUE(NamesIn(dir.file("restored")).empty());
}

}  // namespace
