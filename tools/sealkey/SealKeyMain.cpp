// tamberlo-sealkey: makes the user key files that the player's sealing
// dialogs read. "new" draws a master key and wraps it for its first user;
// "add" uncovers the master key of an existing key file and wraps the same
// key for another user, so every user's file opens the same sealed files.
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CommonLibrary/CommandHelp.h"
#include "CommonLibrary/SecretWipe.h"
#include "platform/fs/fs.h"
#include "platform/fs/staged_file.h"
#include "sealing/KelVorakUserSealingKey.h"
#include "sealing/UserKeyFileWriter.h"
#include "tools/sealkey/SealKeyCommand.h"
#include "tools/sealkey/tamberlo-sealkey.help.h"

namespace {

constexpr size_t kMaxPassphrase = 1024;

// One line from standard input, read a byte at a time so that the next line
// stays for the next question; echo is off while a terminal is read.
bool ReadPassphrase(const char* prompt, std::string* passphrase) {
    // Prompts and echo control apply only to a terminal; piped input is read without either.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved {};
    if (terminal) {
        std::fprintf(stderr, "%s: ", prompt);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            // Only ECHO is cleared, so line editing works as before. TCSAFLUSH also drops whatever
            // was typed before the prompt appeared.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    passphrase->clear();
    // Room for the longest passphrase is taken up front, so that push_back does not move the text
    // to a larger buffer and leave a piece of it in freed memory, where WipeSecret cannot reach.
    passphrase->reserve(kMaxPassphrase + 1);
    bool gotLine = false;
    bool tooLong = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input or a read error ends the line too; a last line without a newline still
        // counts, because gotLine was set by its first byte.
        if (n <= 0) break;
        gotLine = true;
        if (c == '\n') break;
        // Past the limit the bytes are dropped but reading goes on to the end of the line, so the
        // rest is not taken as the answer to the next question.
        if (passphrase->size() < kMaxPassphrase) passphrase->push_back(c);
        else tooLong = true;
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    // Lines ending in CR LF give the same passphrase as lines ending in LF alone.
    if (!passphrase->empty() && passphrase->back() == '\r') passphrase->pop_back();
    if (!gotLine || passphrase->empty()) {
        std::fprintf(stderr, "tamberlo-sealkey: no passphrase was given (%s).\n", prompt);
        return false;
    }
    if (tooLong) {
        WipeSecret(*passphrase);
        std::fprintf(stderr, "tamberlo-sealkey: a passphrase may have at most %zu characters.\n", kMaxPassphrase);
        return false;
    }
    return true;
}

// A new passphrase; on a terminal typed twice.
bool ReadNewPassphrase(const std::string& user, std::string* passphrase) {
    const std::string prompt = "New passphrase for " + user;
    if (!ReadPassphrase(prompt.c_str(), passphrase)) return false;
    // Piped input gives the new passphrase once. For "add" the input is therefore two lines: the
    // passphrase of the existing file, then the new one.
    if (!isatty(STDIN_FILENO)) return true;
    std::string again;
    const bool same = ReadPassphrase("Type it again", &again) && again == *passphrase;
    // Wiped whether or not the two match, before the result is looked at.
    WipeSecret(again);
    if (!same) {
        WipeSecret(*passphrase);
        std::fprintf(stderr, "tamberlo-sealkey: the two passphrases differ.\n");
    }
    return same;
}

// Writes the key file readable by its owner only, never over an existing file.
bool WriteKeyFile(const std::string& path, const std::string& text) {
    plat::fs::StagedFile file(path);
    // The mode is narrowed on the open descriptor before any text is written, so the key text
    // never sits in a file with wider rights. The chain stops at the first step that fails.
    if (!file.Open() || fchmod(file.fd(), 0600) != 0 || !file.Write(text.data(), text.size()) || !file.Commit(false)) {
        // Whether the path exists is looked up only to word the message.
        std::fprintf(stderr, "tamberlo-sealkey: cannot write \"%s\"%s.\n", path.c_str(),
                     plat::fs::Exists(path) ? ": it exists already" : "");
        return false;
    }
    return true;
}

// Both kinds lead to one master key document, which is then wrapped under the new user's
// passphrase and written. Returns 0 when the file is written, 2 for too many iterations and 1 for
// other failures.
int Run(const SealKeyCommand& command) {
    // Checked before a key is drawn or a passphrase asked for, so the user does not type in vain.
    if (plat::fs::Exists(command.out)) {
        std::fprintf(stderr, "tamberlo-sealkey: \"%s\" exists already; it is not written over.\n", command.out.c_str());
        return 1;
    }
    sealing::UserKeyFileRequest request;
    request.userName = command.user;
    request.creationTime = static_cast<int32_t>(std::time(nullptr));
    // Without --iterations the request keeps its own default.
    if (command.iterations > 0) request.iterations = command.iterations;
    if (request.iterations > KelVorakUserSealingKey::kMaxIterations) {
        std::fprintf(stderr, "tamberlo-sealkey: at most %d iterations.\n", KelVorakUserSealingKey::kMaxIterations);
        return 2;
    }

    std::string document;
    if (command.kind == SealKeyCommand::Kind::New) {
        uint8_t key[32];
        // A short count is a failure as well, so a partly filled key is never used.
        if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
            std::fprintf(stderr, "tamberlo-sealkey: no random bytes: %s\n", std::strerror(errno));
            return 1;
        }
        document = sealing::MasterKeyDocument(key, sizeof key, command.user, request.creationTime);
        // From here on the document is the only copy this function needs; it is wiped after
        // wrapping.
        WipeSecret(key, sizeof key);
    } else {
        KelVorakUserSealingKey from;
        if (!from.readFromFile(command.from)) {
            std::fprintf(stderr, "tamberlo-sealkey: %s\n", from.errorText().c_str());
            return 1;
        }
        std::string passphrase;
        const std::string prompt = "Passphrase of " + from.userNameIs();
        if (!ReadPassphrase(prompt.c_str(), &passphrase)) return 1;
        if (!from.uncoverMasterKey(passphrase)) {
            WipeSecret(passphrase);
            std::fprintf(stderr, "tamberlo-sealkey: %s\n", from.errorText().c_str());
            return 1;
        }
        WipeSecret(passphrase);
        const KelVorakMasterSealingKey* master = from.masterKeyIs();
        // Owner and creation time come from the uncovered master key, not from the new user, whose
        // name and time travel in the request instead.
        document = sealing::MasterKeyDocument(master->keyIs(), master->keyLengthIs(), master->ownerIs(),
                                              master->creationTimeIs());
    }

    std::string passphrase;
    std::string text;
    std::string error;
    // ReadNewPassphrase prints its own reason and leaves error empty, so the message below appears
    // only when wrapping fails.
    const bool ok = ReadNewPassphrase(command.user, &passphrase) &&
                    sealing::WrapMasterKeyDocument(document, passphrase, request, &text, &error);
    // Both secrets are wiped before ok is tested, which covers the failure path too.
    WipeSecret(passphrase);
    WipeSecret(document);
    if (!ok) {
        if (!error.empty()) std::fprintf(stderr, "tamberlo-sealkey: %s\n", error.c_str());
        return 1;
    }
    if (!WriteKeyFile(command.out, text)) return 1;
    std::printf("Wrote the key file of %s to %s\n", command.user.c_str(), command.out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    // No core dump may hold a passphrase or the master key.
    prctl(PR_SET_DUMPABLE, 0);
    SealKeyCommand command;
    std::string error;
    // The program's own name is left out, so the first argument parsed is "new" or "add".
    if (!ParseSealKeyCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        std::fprintf(stderr, "tamberlo-sealkey: %s\n%s", error.c_str(), kProgramUsage);
        return 2;
    }
    return Run(command);
}
