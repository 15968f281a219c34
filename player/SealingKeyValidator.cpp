/*
 * Runs each key validation on its own thread and tracks it as a Job in jobs_. Start adds a Job
 * whose thread calls Validate, posts the Result and then reports that it has ended; Reap joins
 * such Jobs and erases them. jobs_ has no lock, so the members that touch it belong on one thread:
 * the working threads share just the Job's stop and ended flags.
 */
#include "player/SealingKeyValidator.h"

#include "CommonLibrary/SecretWipe.h"
#include "platform/messages/message_target.h"
#include "sealing/KelVorakUserSealingKey.h"

namespace {
// A passphrase in flight to the validating thread, wiped wherever its last
// holder lets it go.
struct SecretText {
    std::string text;
    ~SecretText() { WipeSecret(text); }
};
}  // namespace

// Defined here because destroying the unique_ptr needs the key class complete, and the header only
// declares it.
SealingKeyValidator::Result::Result() = default;
SealingKeyValidator::Result::~Result() = default;
SealingKeyValidator::Result::Result(Result&&) noexcept = default;

SealingKeyValidator::SealingKeyValidator(plat::msg::TargetId owner, uint32_t endedMessage)
    : owner_(owner), endedMessage_(endedMessage) {}

SealingKeyValidator::~SealingKeyValidator() {
    // Every stop flag is set before the first Join, so the derivations wind down together, not one
    // after another.
    CancelAll();
    for (auto& job : jobs_) job->thread.Join();
}

SealingKeyValidator::Result SealingKeyValidator::Validate(const std::string& keyFile, std::string& passphrase,
                                                          const std::atomic<bool>* stop) {
    Result result;
    auto key = std::make_unique<KelVorakUserSealingKey>();
    bool ok = key->readFromFile(keyFile);
    result.keyFileFailed = !ok;
    if (ok) ok = key->uncoverMasterKey(passphrase, stop);
    WipeSecret(passphrase);
    // An uncovered master key must also be valid; if it isn't and there is no error text, the
    // fallback reason below is used.
    ok = ok && key->masterKeyIs() && key->masterKeyIs()->isValid();
    if (ok) {
        result.ok = true;
        result.key = std::move(key);
    } else {
        result.reason = key->errorText();
        if (result.reason.empty()) result.reason = "The key holds no valid master key.";
    }
    return result;
}

uint64_t SealingKeyValidator::Start(const std::string& keyFile, std::string& passphrase, plat::msg::TargetId to,
                                    uint32_t resultMessage) {
    Reap();
    // Copies of the thread's function share this one text, which is wiped when the last of them
    // goes.
    auto secret = std::make_shared<SecretText>();
    secret->text.swap(passphrase);
    WipeSecret(passphrase);
    const uint64_t serial = ++lastSerial_;
    auto job = std::make_unique<Job>();
    Job* running = job.get();
    running->serial = serial;
    const bool started = running->thread.Start(
        "keyValidation", [secret, keyFile, to, resultMessage, serial, running, owner = owner_,
                          ended = endedMessage_] {
            auto result = std::make_unique<Result>(Validate(keyFile, secret->text, &running->stop));
            // A target that has gone drops the message, and the key with it.
            plat::msg::PostMessage(to, resultMessage, serial, 0, plat::msg::Payload::Of(std::move(result)));
            // Set before the owner is told: a Reap prompted by that message must find the flag, or
            // the Job would stay in jobs_ until a later one.
            running->ended = true;
            plat::msg::PostMessage(owner, ended, 0, 0);
        });
    if (!started) return 0;
    jobs_.push_back(std::move(job));
    return serial;
}

void SealingKeyValidator::Cancel(uint64_t serial) {
    for (auto& job : jobs_) {
        if (job->serial == serial) job->stop = true;
    }
}

void SealingKeyValidator::CancelAll() {
    for (auto& job : jobs_) job->stop = true;
}

void SealingKeyValidator::Reap() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->ended.load()) {
            (*it)->thread.Join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

bool SealingKeyValidator::Busy() const { return !jobs_.empty(); }
