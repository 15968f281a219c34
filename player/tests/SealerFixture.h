#pragma once
// What the sealer's tests share: a recorded day under an archive root, a
// user key file made by tamberlo-sealkey, and the driving of the sealer's
// modal dialogs, which open from a posted message after the command's disk
// check.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "player/VindrelUserInterface.h"
#include "tools/testsupport/temp_dir.h"

namespace sealertest {

// 2024-04-22 18:05:30 UTC: two recordings of 6 s, 20 s apart, with video,
// and one annotation at offset 0 (times shown in UTC).
constexpr double kT0 = 1713809130.0;
constexpr double kSecond = kT0 + 20.0;
constexpr const char* kLocation = "Court 4";
constexpr const char* kPassphrase = "the court's own passphrase";

// Writes the day under root; fails the calling test on an error.
void WriteSealerDay(const std::string& root);
// A user key file for kPassphrase made by tamberlo-sealkey at path.
void MakeKeyFile(const std::string& path);
// A key file that reads well and asks for iterations rounds of derivation
// (its wrapped key is noise, so it never validates).
void WriteSlowKeyFile(const std::string& path, int iterations);

// What most sealer tests start from, in the UTC zone (the day's times are
// shown in UTC): the day under dir/Archive and a key file for kPassphrase.
struct DayAndKey {
    DayAndKey();
    testsupport::TempDir dir;
    std::string root, keyFile;
};

// The autoload file naming the day under root (the sealer or player
// started with "-autoload" opens it).
void WriteAutoloadFile(const std::string& root);

// Runs the program with arguments and body on its window once it is up;
// the window closes when body returns, also early on a failed assertion.
// Fails the test when body never ran or the program did not end with 0.
void WithPellucan(const std::vector<std::string>& arguments, const std::function<void(VindrelUserInterface&)>& body);

// Pumps events until done() holds (generous deadline).
bool Pump(const std::function<bool()>& done);

// Runs script on the first modal dialog of that object name that opens
// while the returned timer lives (checked every few milliseconds from the
// event loop, so the script runs inside the dialog's own loop).
std::unique_ptr<QTimer> WhenDialogOpens(const char* objectName, std::function<void(QDialog*)> script);

// Closes the window when a test's script returns, also early on a failed
// assertion: the program's event loop would otherwise wait for a close that
// never comes.
struct ShutsDownOnReturn {
    VindrelUserInterface& window;
    ~ShutsDownOnReturn() {
        if (!window.IsShutDown()) window.Shutdown();
    }
};

QPushButton* ButtonOf(QWidget* dialog, const char* id);
// In an open sealing dialog whose key field is filled: types the
// passphrase, validates, presses Seal and then Confirm. False (the dialog
// left open) when a step does not come about.
bool ValidateSealAndConfirm(QDialog* dialog, const std::string& passphrase = kPassphrase);
// Clicks the button of that id; fails the test when it is missing or off.
void Click(QWidget* dialog, const char* id);

}  // namespace sealertest
