#pragma once
#include <deque>
#include <memory>

#include "platform/sync/mutex.h"
#include "recorder/network/legacy/CNetworkPacket.h"

// The received packets of a text-header connection, oldest first, owned;
// safe between the receive thread and the owner's thread.
class PacketQueue {
public:
    void Push(CNetworkPacket* packet);
    // The oldest packet: removed and the caller's when remove, else only
    // looked at. Null when empty.
    CNetworkPacket* Pop(bool remove);
    int Count();
    void Clear();

private:
    plat::Mutex lock_;
    std::deque<std::unique_ptr<CNetworkPacket>> packets_;
};
