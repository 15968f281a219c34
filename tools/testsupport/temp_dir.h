#pragma once
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its content
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Reads a whole file as bytes; an empty string when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Writes bytes to a file, replacing it; false on any failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace testsupport
