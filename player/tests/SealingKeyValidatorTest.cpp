// Key validations run side by side on their own threads and report to the
// target they were given; a validation whose target has gone drops its
// result, key and all; the owner hears each thread end and joins it.
#include <gtest/gtest.h>

#include <string>

#include "platform/messages/queue_target.h"
#include "player/SealingKeyValidator.h"
#include "sealing/KelVorakUserSealingKey.h"
#include "sealing/UserKeyFileWriter.h"
#include "tools/testsupport/temp_dir.h"

namespace {

constexpr uint32_t kResult = 1, kEnded = 2;

// Wraps a fixed 32-byte master key under the given passphrase and writes the resulting text to
// path. The ASSERT_ macros return only from this helper, so a failure here marks the test failed
// but the caller still runs on.
void WriteKeyFile(const std::string& path, const std::string& passphrase) {
    const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    std::string document = sealing::MasterKeyDocument(key, sizeof key, "Registrar", 1713809130);
    sealing::UserKeyFileRequest request;
    request.userName = "Clerk";
    // A low round count keeps this derivation quick; the slow key in the cancel test asks for
    // 10000000 rounds, ten thousand times as many.
    request.iterations = 1000;
    std::string text, error;
    ASSERT_TRUE(sealing::WrapMasterKeyDocument(document, passphrase, request, &text, &error)) << error;
    ASSERT_TRUE(testsupport::WriteWholeFile(path, text));
}

TEST(SealingKeyValidator, ValidationsRunSideBySideAndReportToTheirTargets) {
    testsupport::TempDir dir;
    const std::string keyFile = dir.file("clerk.key");
    WriteKeyFile(keyFile, "right");
    // Declared outside the validator's block, so the targets outlive it and threads joined by its
    // destructor can still post to them.
    plat::msg::QueueTarget owner, results, gone;
    {
        SealingKeyValidator validator(owner.Id(), kEnded);
        // Start empties the string it is given, so each call needs its own. The lost validation
        // has the right passphrase: it would succeed and have a key to drop, not just an error.
        std::string right = "right", wrong = "wrong", lost = "right";
        const uint64_t good = validator.Start(keyFile, right, results.Id(), kResult);
        const uint64_t bad = validator.Start(keyFile, wrong, results.Id(), kResult);
        EXPECT_TRUE(right.empty() && wrong.empty()) << "the passphrases are taken";
        plat::msg::TargetId goneId = plat::msg::kNoTarget;
        {
            plat::msg::QueueTarget shortLived;
            // The id is copied while the target lives and used after the block has destroyed it,
            // so it names a target that did exist.
            goneId = shortLived.Id();
        }
        // A dead target does not make Start fail: the validation gets a nonzero id, and its thread
        // counts among the three ends awaited below.
        EXPECT_NE(validator.Start(keyFile, lost, goneId, kResult), 0u);
        EXPECT_TRUE(validator.Busy());
        ASSERT_NE(good, 0u);
        ASSERT_NE(bad, good);

        int seen = 0;
        for (int i = 0; i < 2; ++i) {
            plat::msg::Message m;
            // The bounded wait turns a lost result into a failure instead of a hang.
            ASSERT_TRUE(results.Get(&m, 30000));
            auto* result = m.payload.As<SealingKeyValidator::Result>();
            ASSERT_NE(result, nullptr);
            // The two threads may finish in either order, so a result is matched by the id from
            // Start, which comes back in wParam.
            if (m.wParam == good) {
                EXPECT_TRUE(result->ok);
                ASSERT_NE(result->key, nullptr);
                ASSERT_NE(result->key->masterKeyIs(), nullptr);
                EXPECT_TRUE(result->key->masterKeyIs()->isValid());
            } else {
                EXPECT_EQ(m.wParam, bad);
                EXPECT_FALSE(result->ok);
                EXPECT_EQ(result->key, nullptr) << "a failed key is not handed on";
                EXPECT_FALSE(result->reason.empty());
            }
            ++seen;
        }
        EXPECT_EQ(seen, 2);
        // Each thread tells the owner it has ended; the owner joins it.
        for (int i = 0; i < 3; ++i) {
            plat::msg::Message m;
            ASSERT_TRUE(owner.Get(&m, 30000));
            EXPECT_EQ(m.id, kEnded);
            // One Reap for each end message; after the third, for good, bad and lost, nothing may
            // be left running.
            validator.Reap();
        }
        EXPECT_FALSE(validator.Busy());
    }
    plat::msg::Message extra;
    // The validator's block has closed and joined its threads, so a stray result would already be
    // queued and no wait is needed.
    EXPECT_FALSE(results.Get(&extra, 0)) << "a result reached the wrong target";
}

TEST(SealingKeyValidator, TheDestructorJoinsAValidationStillRunning) {
    testsupport::TempDir dir;
    const std::string keyFile = dir.file("clerk.key");
    WriteKeyFile(keyFile, "right");
    plat::msg::QueueTarget owner, results;
    {
        SealingKeyValidator validator(owner.Id(), kEnded);
        std::string passphrase = "right";
        // The block ends right after Start, with no Reap, which leaves the join to the destructor.
        ASSERT_NE(validator.Start(keyFile, passphrase, results.Id(), kResult), 0u);
    }
    plat::msg::Message m;
    // With a zero wait, the result must have been posted before the destructor returned. Only its
    // arrival is checked, not whether the validation succeeded.
    EXPECT_TRUE(results.Get(&m, 0)) << "the joined validation reported";
}

// A cancelled validation stops its derivation (ten million rounds would take
// seconds, far longer under a sanitizer) and says so; Cancel stops only the
// validation it names, CancelAll every one.
TEST(SealingKeyValidator, ACancelledValidationStopsItsDerivation) {
    testsupport::TempDir dir;
    const std::string slowKey = dir.file("slow.key"), quickKey = dir.file("quick.key");
    // A key file that asks for the most rounds a key may take (what it wraps
    // is never reached).
    ASSERT_TRUE(testsupport::WriteWholeFile(
        slowKey, "<HxUserSealingKey><UserName>Clerk</UserName><UserKeyDerivation Salt=\"0011223344556677\" "
                 "Iterations=\"10000000\">PBKDF2</UserKeyDerivation><CreationDate EpochTime=\"1713809130\" />"
                 "<BlackMasterSealingKey Iv=\"00112233445566778899AABBCCDDEEFF\">" +
                     std::string(64, 'A') + "</BlackMasterSealingKey></HxUserSealingKey>"));
    WriteKeyFile(quickKey, "right");
    plat::msg::QueueTarget owner, results;
    // Declared after the targets and so destroyed before them, while its threads can still report.
    SealingKeyValidator validator(owner.Id(), kEnded);
    std::string first = "right", second = "right", third = "right";
    const uint64_t slow = validator.Start(slowKey, first, results.Id(), kResult);
    const uint64_t quick = validator.Start(quickKey, second, results.Id(), kResult);
    // The same file as the first validation, so only the Cancel call can make one end well before
    // the other.
    const uint64_t alsoSlow = validator.Start(slowKey, third, results.Id(), kResult);
    validator.Cancel(slow);
    validator.Cancel(12345);  // no such validation: nothing happens
    bool quickSeen = false, slowSeen = false;
    // Two results are due before CancelAll, from quick and slow in either order; alsoSlow should
    // still be deriving.
    for (int i = 0; i < 2; ++i) {
        plat::msg::Message m;
        ASSERT_TRUE(results.Get(&m, 30000)) << "the cancelled derivation ran on";
        auto* result = m.payload.As<SealingKeyValidator::Result>();
        ASSERT_NE(result, nullptr);
        if (m.wParam == quick) {
            quickSeen = true;
            EXPECT_TRUE(result->ok) << result->reason;
        } else {
            ASSERT_EQ(m.wParam, slow) << "the validation that was not cancelled ended first";
            slowSeen = true;
            EXPECT_FALSE(result->ok);
            EXPECT_EQ(result->key, nullptr);
            // The exact text tells a stopped derivation from other failures, such as a wrong
            // passphrase.
            EXPECT_EQ(result->reason, KelVorakUserSealingKey::kStoppedText);
        }
    }
    EXPECT_TRUE(quickSeen && slowSeen);
    // Quick and slow have reported, so the next result can only come from alsoSlow.
    validator.CancelAll();
    plat::msg::Message m;
    ASSERT_TRUE(results.Get(&m, 30000)) << "CancelAll did not stop the other derivation";
    EXPECT_EQ(m.wParam, alsoSlow);
}

}  // namespace
