#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The command line of tamberlo-sealkey:
//   new --user NAME --out FILE [--iterations N]
//   add --from FILE --user NAME --out FILE2 [--iterations N]
// Passphrases never come from the command line.
struct SealKeyCommand {
    enum class Kind { New, Add };
    Kind kind = Kind::New;
    std::string user;
    std::string out;
    std::string from;
    int32_t iterations = 0;  // 0: the default
};

// False with a reason for anything else.
bool ParseSealKeyCommand(const std::vector<std::string>& arguments, SealKeyCommand* command, std::string* error);
