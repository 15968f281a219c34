// tamberlo-regsvr: registers an in-process server library (calls its
// DllRegisterServer) or, with -u, unregisters it (DllUnregisterServer).
//   tamberlo-regsvr [-u] [-s] <library>
// -s: silent (no success line). Exit code 0 on success, 1 on failure, 2 on a
// bad command line.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/activation.h"

int main(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "-s") == 0) {
            silent = true;
        } else if (argv[i][0] == '-' || library != nullptr) {
            library = nullptr;
            break;
        } else {
            library = argv[i];
        }
    }
    if (library == nullptr) {
        std::fprintf(stderr, "usage: tamberlo-regsvr [-u] [-s] <library>\n");
        return 2;
    }
    // The library registers the path it was loaded from: make it absolute.
    char resolved[PATH_MAX];
    if (::realpath(library, resolved) == nullptr) {
        std::fprintf(stderr, "tamberlo-regsvr: %s: %s\n", library, std::strerror(errno));
        return 1;
    }
    std::string error;
    plat::com::HRESULT hr = plat::com::CallServerRegistration(resolved, unregister, &error);
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (plat::com::Failed(hr)) {
        std::fprintf(stderr, "tamberlo-regsvr: %s in %s failed (0x%08X)%s%s\n", entry, resolved,
                     static_cast<unsigned>(hr), error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entry, resolved);
    return 0;
}
