// A program that asks for one entry of one module, as the suite's programs
// do: module_user <module> <entry>. Prints the entry's answer (or why it is
// missing) and exits 0 when the entry was found.
#include <cstdio>
#include <string>

#include "platform/module/loaded_module.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string why;
    void* entry = plat::module::Entry(argv[1], argv[2], &why);
    if (entry == nullptr) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    std::printf("%d\n", reinterpret_cast<int (*)()>(entry)());
    return 0;
}
