#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/AsyncSocket.h"
#include "common/ClientSocket.h"
#include "platform/messages/queue_target.h"

// The owner of package sockets in a test: its thread (the caller's) hands
// the sockets' notices on and keeps every other message it was sent.
struct PackageOwner {
    plat::msg::QueueTarget target;
    std::vector<plat::msg::Message> got;

    plat::msg::TargetId Id() const { return target.Id(); }

    // Dispatches and keeps messages until done() holds; false when it did
    // not within timeoutMs.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            plat::msg::Message m;
            if (!target.Get(&m, static_cast<int>(left.count()))) return false;
            if (!CAsyncSocket::DispatchNotice(m)) got.push_back(std::move(m));
        }
        return true;
    }
    // Dispatches one notice (waiting for it); false when none came in time.
    bool DispatchOne(int timeoutMs = 30000) {
        plat::msg::Message m;
        while (target.Get(&m, timeoutMs)) {
            if (CAsyncSocket::DispatchNotice(m)) return true;
            got.push_back(std::move(m));
        }
        return false;
    }
    // The first kept message with that id and wParam, or null.
    const plat::msg::Message* Find(uint32_t id, plat::msg::WParam wParam) const {
        for (const auto& m : got) {
            if (m.id == id && m.wParam == wParam) return &m;
        }
        return nullptr;
    }
    const plat::msg::Message* FindError(plat::msg::WParam kind, const void* socket) const {
        for (const auto& m : got) {
            if (m.id == 10123 && m.wParam == kind && m.lParam == reinterpret_cast<plat::msg::LParam>(socket)) return &m;
        }
        return nullptr;
    }
};

// A socket that takes each waiting connection into a new package socket.

class ListeningPackageSocket : public CtqClientSocket {
public:
    explicit ListeningPackageSocket(plat::msg::TargetId owner) : CtqClientSocket(owner) {}
    std::vector<std::unique_ptr<CtqClientSocket>> accepted;
    int refused = 0;
    int lastError = 0;

protected:
    void OnAccept(int error) override {
        auto socket = std::make_unique<CtqClientSocket>(GetNoticeTarget(), true, false);
        if (Accept(*socket)) {
            accepted.push_back(std::move(socket));
        } else {
            ++refused;
            lastError = GetLastError();
        }
        CtqClientSocket::OnAccept(error);
    }
};
