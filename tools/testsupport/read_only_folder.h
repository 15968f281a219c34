#pragma once
#include <string>

namespace testsupport {

// A folder that this process (the calling thread, and the programs it
// starts later) cannot write, as an installed program's folder is for its
// user. With the privilege to make a mount namespace it is a read-only bind
// mount of the folder there, which root cannot write through either;
// without it the folder's write permission is taken away, which holds for
// every user but root. Make is false, with why, when neither holds (the
// test skips). The folder is writable again once the object goes.
class ReadOnlyFolder {
public:
    ReadOnlyFolder() = default;
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Make(const std::string& folder, std::string* why);

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace testsupport
