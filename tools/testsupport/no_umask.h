#pragma once
#include <sys/stat.h>

namespace testsupport {

// The umask takes nothing away while it lives: the modes files and folders
// are made with are the code's own. The umask before it comes back after.
class NoUmask {
public:
    NoUmask() : saved_(::umask(0)) {}
    ~NoUmask() { ::umask(saved_); }
    NoUmask(const NoUmask&) = delete;
    NoUmask& operator=(const NoUmask&) = delete;

private:
    mode_t saved_;
};

}  // namespace testsupport
