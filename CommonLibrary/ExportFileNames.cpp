/*
 * Builds numbered names and claims the first free one by creating it, trying path itself and then
 * numbers from 2 upwards.
 */
#include "CommonLibrary/ExportFileNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/path.h"

std::string NumberedFileName(const std::string& path, int number) {
    if (number <= 1) return path;
    const std::string extension = plat::path::Extension(path);
    const std::string stem = path.substr(0, path.size() - extension.size());
    // For "a.mp3" and 2, stem "a" and extension ".mp3" give "a (2).mp3".
    return stem + " (" + std::to_string(number) + ")" + extension;
}

bool CreateNewNumberedFile(const std::string& path, std::string* created) {
    for (int number = 1; number <= kMaxExportFileNumber; ++number) {
        const std::string candidate = NumberedFileName(path, number);
        // O_EXCL makes the check and the creation one step, so two processes cannot both claim a
        // name.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            *created = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}
