#include "platform/module/loaded_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace plat::module {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where a module is looked for, in order: the folder of the object holding
// this code (an installed program or library has its modules beside it),
// the running program's folder, then the program's library search path as
// the loader itself would walk it (LD_LIBRARY_PATH, the run path, the
// system's folders). The path is asked of the loader rather than left to
// dlopen's own search, which a sanitizer's dlopen wrapper starts from its
// own library and not from the program.
std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&SearchFolders), &self) != 0 && self.dli_fname != nullptr &&
        self.dli_fname[0] == '/') {
        folders.push_back(FolderOf(self.dli_fname));
    }
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) folders.push_back(FolderOf(std::string(program, static_cast<size_t>(length))));

    void* main = ::dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (main != nullptr && ::dlinfo(main, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> buffer(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (::dlinfo(main, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(main, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                if (info->dls_serpath[i].dls_name != nullptr) folders.emplace_back(info->dls_serpath[i].dls_name);
            }
        }
    }
    return folders;
}

}  // namespace

void* Entry(const std::string& name, const char* entry, std::string* why) {
    // One search at a time: two threads asking for the same module at once
    // load it once and find the same entry.
    static std::mutex searching;
    std::lock_guard<std::mutex> lock(searching);
    const std::string file = "lib" + name + ".so";
    std::string failures;
    for (const std::string& folder : SearchFolders()) {
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + file;
        if (::access(path.c_str(), F_OK) != 0) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            failures += std::string("; ") + (error != nullptr ? error : path.c_str());
            continue;
        }
        if (void* address = ::dlsym(handle, entry)) return address;
        failures += "; " + path + " has no entry " + entry;
    }
    if (why != nullptr) {
        *why = failures.empty() ? "the module " + file + " is not installed beside the program"
                                : "the module " + file + " cannot be loaded" + failures;
    }
    return nullptr;
}

}  // namespace plat::module
