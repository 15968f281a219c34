#pragma once
#include <QDialog>
#include <string>

// The About dialog (objectName "103"): the program icon, "Tamberlo Player",
// a line on what the program does, the release line (static text 1034) and
// an OK button (1). OK and Escape end it with 1 and 2.
class PlayerAboutDialog : public QDialog {
public:
    explicit PlayerAboutDialog(QWidget* owner);

    // "Release 4.1.6 Built " and the build stamp.
    static std::string ReleaseText();
    // The time this build stands for (its commit's, in UTC), as the C
    // run-time's stamps write it: "Mon Dec  1 09:05:00 2025" (weekday,
    // month, day padded with a space, time, year).
    static std::string BuildStamp();
    // The same form from the compiler's date ("Dec  1 2025") and time.
    static std::string StampFrom(const char* compilerDate, const char* compilerTime);

    // Escape and the close box end it with 2, as its Cancel would.
    void reject() override { done(2); }
};
