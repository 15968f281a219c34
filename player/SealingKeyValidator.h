#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/messages/message.h"
#include "platform/sync/thread.h"

class KelVorakUserSealingKey;

// Validates user sealing keys off the GUI thread: reading the key file and
// deriving the passphrase's key take seconds for a file with many
// iterations. Each validation runs on a thread of its own and posts its
// Result to the target it was given; a validation the user cancelled is
// stopped within a few thousand rounds of its derivation, and whatever it
// still posts is dropped by a target that no longer waits for it.
//
// The threads are the validator's: each tells the owner (ended message)
// when it has returned, so the owner joins it (Reap) without waiting, and
// the close path waits for Busy() to clear by message. The destructor joins
// whatever still runs.
class SealingKeyValidator {
public:
    struct Result {
        bool ok = false;
        // The key with its valid master key; null when validation failed
        // (a failed key is never kept).
        std::unique_ptr<KelVorakUserSealingKey> key;
        // Why it failed, for the user (never holds key material).
        std::string reason;
        // The key file could not be read as a user sealing key (missing,
        // unreadable, too large, not a key): the passphrase was not tried.
        bool keyFileFailed = false;
        Result();
        ~Result();
        Result(Result&&) noexcept;
    };

    SealingKeyValidator(plat::msg::TargetId owner, uint32_t endedMessage);
    ~SealingKeyValidator();
    SealingKeyValidator(const SealingKeyValidator&) = delete;
    SealingKeyValidator& operator=(const SealingKeyValidator&) = delete;

    // Starts validating keyFile with passphrase, which is wiped here. The
    // Result goes to `to` as resultMessage, wParam the number returned (never
    // 0); 0 when no thread could start (the result is then not posted).
    uint64_t Start(const std::string& keyFile, std::string& passphrase, plat::msg::TargetId to,
                   uint32_t resultMessage);
    // Stops the validation Start numbered `serial` (its result says it was
    // stopped), or every one that runs; a close stops them all rather than
    // waiting for their derivations.
    void Cancel(uint64_t serial);
    void CancelAll();
    // Joins the validations whose work has returned.
    void Reap();
    // A validation runs or has not been reaped.
    bool Busy() const;

    // The validation itself, on the calling thread: the key file read, the
    // master key uncovered and checked. passphrase is wiped.
    // A set `stop` ends the derivation early.
    static Result Validate(const std::string& keyFile, std::string& passphrase,
                           const std::atomic<bool>* stop = nullptr);

private:
    struct Job {
        plat::Thread thread;
        uint64_t serial = 0;
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };
    plat::msg::TargetId owner_;
    uint32_t endedMessage_;
    uint64_t lastSerial_ = 0;
    std::list<std::unique_ptr<Job>> jobs_;
};
