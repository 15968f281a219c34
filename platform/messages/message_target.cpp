/*
 * Routes posted messages from a target id to the object behind it, and gives out message ids for
 * names. A target gets its number at construction, enters the shared table at its first Id call
 * and leaves it in Detach; PostMessage looks it up and runs Accept under that same lock. The name
 * registry has a lock of its own and touches no target.
 */
#include "platform/messages/message_target.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plat::msg {
namespace {

// One lock for the target table: a post looks its target up and queues into
// it under this lock, and Detach removes the target under it, so a target is
// never reached half destroyed.
struct TargetTable {
    std::mutex lock;
    std::unordered_map<TargetId, MessageTarget*> targets;
    std::atomic<TargetId> nextId{1};
};

TargetTable& Table() {
    static TargetTable table;
    return table;
}

struct RegisteredNames {
    std::mutex lock;
    std::unordered_map<std::string, uint32_t> ids;
    uint32_t next = kFirstRegisteredMessage;
};

RegisteredNames& Names() {
    static RegisteredNames names;
    return names;
}

std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

// Only takes a number: the derived class is not built yet, so no post may reach Accept through the
// table.
MessageTarget::MessageTarget() : id_(Table().nextId.fetch_add(1)) {}

TargetId MessageTarget::Id() const {
    TargetTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // After Detach the state is no longer Unpublished, so a late call returns the number without
    // putting a dying object back.
    if (state_ == State::Unpublished) {
        table.targets.emplace(id_, const_cast<MessageTarget*>(this));
        state_ = State::Attached;
    }
    return id_;
}

MessageTarget::~MessageTarget() { Detach(); }

void MessageTarget::Detach() {
    TargetTable& table = Table();
    // Waits for a post that is inside Accept. The base destructor's repeated call finds Detached
    // and erases nothing.
    std::lock_guard<std::mutex> guard(table.lock);
    if (state_ == State::Attached) table.targets.erase(id_);
    state_ = State::Detached;
}

bool PostMessage(TargetId target, uint32_t id, WParam wParam, LParam lParam, Payload payload) {
    Message message;
    message.target = target;
    message.id = id;
    message.wParam = wParam;
    message.lParam = lParam;
    message.payload = std::move(payload);
    {
        TargetTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.targets.find(target);
        if (it != table.targets.end()) {
            it->second->Accept(std::move(message));
            return true;
        }
    }
    // Dropped: the payload is released here, outside the table lock.
    return false;
}

uint32_t RegisterMessage(std::string_view name) {
    if (name.empty()) return 0;
    RegisteredNames& names = Names();
    std::lock_guard<std::mutex> guard(names.lock);
    std::string key = FoldCase(name);
    auto it = names.ids.find(key);
    if (it != names.ids.end()) return it->second;
    // Names already known are found above, even once all 16384 ids, 0xC000 to 0xFFFF, are given
    // out.
    if (names.next > kLastRegisteredMessage) return 0;
    const uint32_t id = names.next++;
    names.ids.emplace(std::move(key), id);
    return id;
}

}  // namespace plat::msg
