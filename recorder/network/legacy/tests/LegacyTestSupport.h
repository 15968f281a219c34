#pragma once
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace legacytest {

std::string Hex(const std::string& bytes);
// Starts the peer program (mode "tcp", "tcp-close" or "udp") sending chunks
// to 127.0.0.1:port.
bool StartPeer(plat::proc::ChildProcess* peer, const std::string& mode, int port,
               const std::vector<std::string>& chunks);

}  // namespace legacytest
