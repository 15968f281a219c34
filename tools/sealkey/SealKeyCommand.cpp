/*
 * Reads the first word as the kind and the rest as pairs of option and value, then checks that the
 * required options are there. The result is gathered in a local and copied out only on success, so
 * a refused line leaves the caller's command as it was and sets only the error text.
 */
#include "tools/sealkey/SealKeyCommand.h"

#include "platform/fmt/c_format.h"

bool ParseSealKeyCommand(const std::vector<std::string>& arguments, SealKeyCommand* command, std::string* error) {
    if (arguments.empty() || (arguments[0] != "new" && arguments[0] != "add")) {
        *error = "The first argument must be \"new\" or \"add\".";
        return false;
    }
    SealKeyCommand parsed;
    parsed.kind = arguments[0] == "new" ? SealKeyCommand::Kind::New : SealKeyCommand::Kind::Add;
    // Steps by two: in "add --user A --out" the option at index 3 has no partner at index 4 and is
    // refused. A repeated option overwrites the earlier value.
    for (size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size()) {
            *error = plat::Format("%s needs a value.", option.c_str());
            return false;
        }
        const std::string& value = arguments[i + 1];
        if (option == "--user") {
            parsed.user = value;
        } else if (option == "--out") {
            parsed.out = value;
        } else if (option == "--from" && parsed.kind == SealKeyCommand::Kind::Add) {
            parsed.from = value;
        } else if (option == "--iterations") {
            // An explicit 0 is refused, because 0 in the field stands for the default.
            if (!plat::ParseInt32(value, &parsed.iterations) || parsed.iterations < 1) {
                *error = plat::Format("--iterations takes a positive whole number, not \"%s\".", value.c_str());
                return false;
            }
        } else {
            *error = plat::Format("Unknown option \"%s\".", option.c_str());
            return false;
        }
    }
    if (parsed.user.empty() || parsed.out.empty() || (parsed.kind == SealKeyCommand::Kind::Add && parsed.from.empty())) {
        *error = parsed.kind == SealKeyCommand::Kind::New ? "new needs --user and --out."
                                                          : "add needs --from, --user and --out.";
        return false;
    }
    *command = parsed;
    return true;
}
