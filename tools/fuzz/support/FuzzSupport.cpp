/*
 * Gives the fuzz targets an aborting check and one temporary folder per process, into which inputs
 * are written and which is emptied between runs.
 */
#include "tools/fuzz/support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fuzz {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

namespace {

struct Folder {
    std::string path;
    Folder() {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string; an
        // empty TMPDIR counts as unset.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tamberlo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& PrivateFolder() {
    // Built on the first call and destroyed at normal exit; abort() skips the destructor, so a
    // failed check leaves the folder on disk.
    static Folder folder;
    return folder.path;
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = PrivateFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the check flushes the buffer, so a late write error also shows in good().
    out.close();
    Check(out.good(), "writing the input file");
    return path;
}

void ClearPrivateFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace fuzz
