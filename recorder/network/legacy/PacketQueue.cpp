/*
 * A locked first-in, first-out list of packets: Push takes ownership, and a removing Pop gives it
 * up.
 */
#include "recorder/network/legacy/PacketQueue.h"

void PacketQueue::Push(CNetworkPacket* packet) {
    if (packet == nullptr) return;
    plat::MutexLock lock(lock_);
    packets_.emplace_back(packet);
}

CNetworkPacket* PacketQueue::Pop(bool remove) {
    plat::MutexLock lock(lock_);
    if (packets_.empty()) return nullptr;
    // Still owned here: the pointer dies with Clear or once the packet is removed and deleted.
    if (!remove) return packets_.front().get();
    CNetworkPacket* p = packets_.front().release();
    packets_.pop_front();
    return p;
}

int PacketQueue::Count() {
    plat::MutexLock lock(lock_);
    return static_cast<int>(packets_.size());
}

void PacketQueue::Clear() {
    plat::MutexLock lock(lock_);
    packets_.clear();
}
