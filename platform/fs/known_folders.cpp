// Where the program, the user's home and Tamberlo's data live.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/path.h"
#include "platform/fs/state_folder.h"
#include "platform/diag/diagnostics.h"

namespace plat::fs {

using internal::LogErrno;

namespace {

// The value of an environment variable when it is an absolute path; a
// relative value would put data wherever the program happens to run, so it is
// reported and not used.
std::string AbsoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return {};
    if (value[0] != '/') {
        plat::diag::Reportf("fs: ignoring %s=\"%s\": not an absolute path", variable, value);
        return {};
    }
    return value;
}

}  // namespace

namespace {

// The link's text; empty when it cannot be read (errno says why).
std::string ReadProgramLink() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The program's file as the process starts. Read again later, the link can
// name another path: a process that makes a mount namespace of its own
// inside a chroot sees its program's mount from the real root's view (the
// chroot's folder in front of the name), and an update may have put another
// file in the program's place meanwhile.
const std::string& ProgramFileAtStart() {
    static const std::string file = ReadProgramLink();
    return file;
}
[[maybe_unused]] const bool kProgramFileRead = !ProgramFileAtStart().empty();

}  // namespace

std::string ProgramFile() {
    if (!ProgramFileAtStart().empty()) return ProgramFileAtStart();
    std::string file = ReadProgramLink();
    if (file.empty()) LogErrno("cannot read", "/proc/self/exe");
    return file;
}

std::string ProgramFolder() {
    const std::string program = ProgramFile();
    return program.empty() ? std::string() : path::Parent(program);
}

std::string CurrentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            LogErrno("cannot read the current folder", "");
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeFolder() {
    std::string home = AbsoluteFromEnvironment("HOME");
    if (!home.empty()) return home;
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(hint > 0 ? static_cast<size_t>(hint) : 4096, '\0');
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
        return {};
    }
}

std::string DataRoot() {
    std::string base = AbsoluteFromEnvironment("PROGRAMDATA");
    if (base.empty()) base = AbsoluteFromEnvironment("XDG_DATA_HOME");
    if (base.empty()) {
        std::string home = HomeFolder();
        if (!home.empty()) base = path::Join(home, ".local/share");
    }
    if (base.empty()) {
        plat::diag::Reportf("fs: no data folder: neither PROGRAMDATA, XDG_DATA_HOME nor a home folder is set");
        return {};
    }
    return path::Join(base, "Tamberlo");
}

std::string SettingsFolder() {
    std::string root = DataRoot();
    return root.empty() ? std::string() : path::Join(root, "Recorder");
}

std::string RegistryFolder() {
    std::string root = DataRoot();
    return root.empty() ? std::string() : path::Join(root, "registry");
}

std::string StateFolder() {
    std::string base = AbsoluteFromEnvironment("XDG_STATE_HOME");
    if (base.empty()) {
        const std::string home = HomeFolder();
        if (!home.empty()) base = path::Join(home, ".local/state");
    }
    if (base.empty()) {
        plat::diag::Reportf("fs: no state folder: neither XDG_STATE_HOME nor a home folder is set");
        return {};
    }
    return path::Join(base, "tamberlo");
}

bool IsInstalledProgramFolder(const std::string& folder) {
    for (const char* tree : {"/usr", "/opt"}) {
        const std::string prefix(tree);
        if (folder == prefix || (folder.rfind(prefix + "/", 0) == 0)) return true;
    }
    return false;
}

}  // namespace plat::fs
