/*
 * Creates a uniquely named folder that lives as long as its object, and reads and writes whole
 * files in binary mode.
 */
#include "tools/testsupport/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tamberlo-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so templ holds the real name afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec a failed removal is not thrown out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late error such as a full disk shows in the state tested
    // next.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace testsupport
