/*
 * Asks the dynamic linker which loaded file contains an address, giving "" on failure.
 */
#include "platform/com/inproc_server.h"

#include <dlfcn.h>

namespace plat::com {

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

}  // namespace plat::com
