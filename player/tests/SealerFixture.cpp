/*
 * Prepares what the sealer tests run on and drives the program's window and dialogs from inside
 * its own event loop. DayAndKey fixes the time zone before it writes the day and the key. A test
 * passes WithPellucan a body, arms WhenDialogOpens before the command that opens the dialog, and
 * its script presses buttons through Click or ValidateSealAndConfirm while Pump keeps events
 * moving. An ASSERT in these void helpers ends just the helper, so the caller goes on with the
 * failure recorded.
 */
#include "player/tests/SealerFixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "CommonLibrary/AutoloadFile.h"
#include "player/PellucanMain.h"
#include "player/tests/PlayerDay.h"
#include "sealing/tests/SealingTestSupport.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace sealertest {

void WriteSealerDay(const std::string& root) {
    ASSERT_TRUE(playertest::WriteDatabase(root, kLocation, 2024, 4, 22,
                                          {playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened")}));
    playertest::DaySpec day;
    day.root = root;
    day.location = kLocation;
    // The recordings cover kT0 to kT0 + 6 and kT0 + 20 to kT0 + 26, so 14 s between them hold
    // nothing.
    day.starts = {kT0, kSecond};
    day.seconds = 6.0;
    day.tones = {440.0, 700.0};
    day.withVideo = true;
    ASSERT_TRUE(playertest::WriteDay(day));
}

void MakeKeyFile(const std::string& path) {
    std::string out;
    ASSERT_EQ(sealingtest::RunProgramMerged({testsupport::BuildTreeFile(SEALKEY_PATH), "new", "--user", "Clerk",
                                             "--out", path, "--iterations", "1000"},
                                            std::string(kPassphrase) + "\n", &out),
              0)
        << out;
}

void WriteSlowKeyFile(const std::string& path, int iterations) {
    const std::string noise(64, 'A');
    ASSERT_TRUE(testsupport::WriteWholeFile(
        path, "<HxUserSealingKey><UserName>Clerk</UserName><UserKeyDerivation Salt=\"0011223344556677\" Iterations=\"" +
                  std::to_string(iterations) +
                  "\">PBKDF2</UserKeyDerivation><CreationDate EpochTime=\"1713809130\" />"
                  "<BlackMasterSealingKey Iv=\"00112233445566778899AABBCCDDEEFF\">" +
                  noise + "</BlackMasterSealingKey></HxUserSealingKey>"));
}

// Members are built in the order declared, so dir exists before root and keyFile take their paths
// from it.
DayAndKey::DayAndKey() : root(dir.file("Archive")), keyFile(dir.file("clerk.key")) {
    setenv("TZ", "UTC", 1);
    tzset();
    WriteSealerDay(root);
    MakeKeyFile(keyFile);
}

void WriteAutoloadFile(const std::string& root) {
    ASSERT_TRUE(autoloadfile::Write(autoloadfile::DefaultPath(), {root, kLocation, 2024, 4, 22}));
}

void WithPellucan(const std::vector<std::string>& arguments, const std::function<void(VindrelUserInterface&)>& body) {
    bool ran = false;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        // Declared before body runs, so the window is shut down after it, whichever way body
        // returns.
        ShutsDownOnReturn closes{window};
        ran = true;
        body(window);
    };
    EXPECT_EQ(RunPellucan(arguments, options), 0);
    EXPECT_TRUE(ran);
}

bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        // The awaited state often comes from queued events, which would stay undelivered if the
        // wait only slept.
        QCoreApplication::processEvents();
        return done();
    });
}

std::unique_ptr<QTimer> WhenDialogOpens(const char* objectName, std::function<void(QDialog*)> script) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    QTimer* raw = timer.get();
    const std::string name = objectName;
    QObject::connect(raw, &QTimer::timeout, raw, [raw, name, script = std::move(script)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName().toStdString() != name) return;
        // Stopped first, because the script pumps events and the next tick would otherwise run it
        // again inside itself.
        raw->stop();
        script(dialog);
    });
    timer->start();
    return timer;
}

QPushButton* ButtonOf(QWidget* dialog, const char* id) { return dialog->findChild<QPushButton*>(id); }

bool ValidateSealAndConfirm(QDialog* dialog, const std::string& passphrase) {
    auto* field = dialog->findChild<QLineEdit*>("1012");
    auto* status = dialog->findChild<QLabel*>("1016");
    QPushButton* validate = ButtonOf(dialog, "1008");
    QPushButton* seal = ButtonOf(dialog, "1010");
    QPushButton* confirm = ButtonOf(dialog, "3");
    // Checked before anything is typed, so a missing control leaves the dialog as it was.
    if (!field || !status || !validate || !seal || !confirm) return false;
    QTest::keyClicks(field, QString::fromStdString(passphrase));
    validate->click();
    if (!Pump([&] { return status->text() == "Passphrase Ok!"; })) return false;
    seal->click();
    if (!Pump([&] { return confirm->isEnabled(); })) return false;
    confirm->click();
    return true;
}

void Click(QWidget* dialog, const char* id) {
    QPushButton* button = ButtonOf(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    // Qt ignores click() on a disabled button, so the press would be lost without a word.
    ASSERT_TRUE(button->isEnabled()) << id << " is off";
    button->click();
}

}  // namespace sealertest
