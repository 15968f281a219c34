/*
 * Starts the helper program that plays the remote peer, passing each chunk as hex text so that
 * control bytes survive as program arguments.
 */
#include "recorder/network/legacy/tests/LegacyTestSupport.h"

#include <cstdio>

#include "tools/testsupport/build_tree.h"

namespace legacytest {

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // Unsigned, so that byte 0x81 prints as "81" and not sign-extended; "\x0F\t" becomes "0f09".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

bool StartPeer(plat::proc::ChildProcess* peer, const std::string& mode, int port,
               const std::vector<std::string>& chunks) {
    std::vector<std::string> args{mode, std::to_string(port)};
    for (const std::string& c : chunks) args.push_back(Hex(c));
    return peer->Start(testsupport::BuildTreeFile(TEXTHEADER_PEER), args);
}

}  // namespace legacytest
