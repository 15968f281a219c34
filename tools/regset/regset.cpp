// tamberlo-regset <key> <name> <text>: sets a string value of a key under
// HKEY_LOCAL_MACHINE in the settings store of the data root, creating the key
// when needed (e.g. a driver's settings: SOFTWARE\ASIO\Tessaly "Wave Device01").
#include <cstdio>

#include "platform/registry/registry.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tamberlo-regset <key under HKEY_LOCAL_MACHINE> <value name> <text>\n");
        return 2;
    }
    plat::registry::Key key;
    plat::registry::Result result = plat::registry::Key::Create(plat::registry::Root::LocalMachine, argv[1], &key);
    if (result == plat::registry::Result::Ok) result = key.SetString(argv[2], argv[3]);
    if (result != plat::registry::Result::Ok) {
        std::fprintf(stderr, "tamberlo-regset: %s \"%s\": %s\n", argv[1], argv[2], plat::registry::ResultText(result));
        return 1;
    }
    return 0;
}
