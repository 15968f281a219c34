/*
 * Decides how a release file is installed, checks its signature and runs the command. RunInstaller
 * builds the argument vector first, because its messages quote it, then verifies the signature,
 * and only after that touches the file's mode or starts a process. The first step that fails ends
 * the run with a line on the stream and a reason for the caller. LocalNameForKey stands apart from
 * that path: it turns a store key into a file name before there is a file to install. Nothing is
 * kept between calls.
 */
#include "utilities/carrowin/ReleaseInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cryptopp/xed25519.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "CommonLibrary/TextHelpers.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/proc/process.h"

namespace {

// Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31. After a bad digit,
// out still holds the bytes decoded before it, so it counts only when the result is true. Empty
// text succeeds with no bytes, so the caller has to check the length too.
bool DecodeHex(const std::string& text, std::vector<unsigned char>* out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: substr throws when it is given npos as its start.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// For messages only. Parts that contain blanks are not quoted, so the text cannot be split back
// into the arguments.
std::string CommandText(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& part : argv) text += (text.empty() ? "" : " ") + part;
    return text;
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && EqualsIgnoreCase(std::string_view(text).substr(text.size() - end.size()), end);
}

}  // namespace

bool LocalNameForKey(const std::string& key, std::string* name) {
    // Read as unsigned, the bytes of UTF-8 names (0x80 and up) stay above 0x20; as signed chars
    // they would be negative and refused.
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    // The whole key is checked, not just the part that is kept: "releases/../setup.run" is refused
    // although its last part is plain.
    for (const std::string& part : plat::path::Split(key))
        if (part == "." || part == "..") return false;
    const size_t slash = key.rfind('/');
    std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
    if (last.empty() || last[0] == '.') return false;
    *name = std::move(last);
    return true;
}

bool VerifyDetachedSignature(const std::string& path, const std::string& publicKeyHex, std::string* reason) {
    std::vector<unsigned char> key;
    // The length must be settled before the verifier is built, since that gets a bare pointer and
    // no size.
    if (!DecodeHex(Trimmed(publicKeyHex), &key) || key.size() != CryptoPP::ed25519PublicKey::PUBLIC_KEYLENGTH) {
        *reason = "the release public key is not 64 hexadecimal digits";
        return false;
    }
    std::string signature;
    if (!plat::fs::ReadFile(path + ".sig", &signature)) {
        *reason = "there is no signature '" + path + ".sig'";
        return false;
    }
    // A signature stored as hexadecimal text would be 128 bytes and stops here, with a clearer
    // reason than a failed verification.
    if (signature.size() != CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH) {
        *reason = "the signature '" + path + ".sig' is not 64 bytes long";
        return false;
    }
    if (!plat::fs::IsRegularFile(path)) {
        *reason = "'" + path + "' is not a file";
        return false;
    }
    // Crypto++ reports its errors by throwing; they become a reason here, so the caller sees a
    // plain false.
    try {
        CryptoPP::ed25519::Verifier verifier(key.data());
        std::ifstream stream(path, std::ios::binary);
        if (!stream) {
            *reason = "cannot read '" + path + "'";
            return false;
        }
        if (!verifier.VerifyStream(stream, reinterpret_cast<const CryptoPP::byte*>(signature.data()),
                                   signature.size())) {
            *reason = "the signature of '" + path + "' does not verify against the release public key";
            return false;
        }
    } catch (const CryptoPP::Exception& e) {
        *reason = std::string("the signature cannot be checked: ") + e.what();
        return false;
    }
    return true;
}

std::vector<std::string> InstallerCommand(const std::string& path, bool runningAsRoot) {
    // Just the file name is tested, so "/u.deb/setup" counts as a program.
    if (EndsWithIgnoringCase(plat::path::FileName(path), ".deb")) {
        if (runningAsRoot) return {"/usr/bin/dpkg", "-i", path};
        return {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", path};
    }
    // RunInstaller takes a vector of one element as the sign of a program that it must first make
    // executable.
    return {path};
}

bool RunInstaller(const std::string& path, const std::string& publicKeyHex, std::ostream& out, std::string* why) {
    const std::vector<std::string> argv = InstallerCommand(path, geteuid() == 0);
    const std::string failed = "ERROR: Failed to launch program '" + CommandText(argv) + "'";
    // Writes the full line to the stream, hands the bare reason to the caller and returns false,
    // so each failing step is a single return.
    const auto fail = [&](const std::string& reason, const std::string& line) {
        out << line << std::endl;
        if (why) *why = reason;
        return false;
    };
    std::string reason;
    // This stays ahead of chmod and Start, so a refused file does not even gain the right to
    // execute.
    if (!VerifyDetachedSignature(path, publicKeyHex, &reason))
        return fail(reason, "ERROR: the release '" + path + "' is not installed: " + reason);
    // A program runs once its owner may execute it; the file stays private.
    if (argv.size() == 1 && chmod(path.c_str(), 0700) != 0)
        return fail("it cannot be made executable (" + std::string(std::strerror(errno)) + ")", failed);
    plat::proc::ChildProcess installer;
    if (!installer.Start(argv[0], {argv.begin() + 1, argv.end()}))
        return fail("'" + CommandText(argv) + "' could not be started (" + std::strerror(errno) + ")", failed);
    // Flushed before the wait, so the line can be seen while the installer is still running.
    out << "Started '" << CommandText(argv) << "'." << std::endl;
    installer.Wait(-1);
    if (installer.ExitCode() != 0) {
        const std::string ended =
            "'" + CommandText(argv) + "' ended with exit code " + std::to_string(installer.ExitCode());
        return fail(ended, "ERROR: " + ended);
    }
    return true;
}
