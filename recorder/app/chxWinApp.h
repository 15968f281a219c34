#pragma once
#include <string>

// Base of the suite's application classes: a name and a diagnostic level
// for trace lines, and the program's version text.
class chxWinApp {
public:
    explicit chxWinApp(std::string applicationName);
    virtual ~chxWinApp() = default;
    chxWinApp(const chxWinApp&) = delete;
    chxWinApp& operator=(const chxWinApp&) = delete;

    // Start-up before the event loop; false ends the program.
    virtual bool InitInstance() { return true; }
    // After the event loop (or a refused start); the program's exit code.
    virtual int ExitInstance() { return 0; }

    int GetDiagnosticLevel() const { return diagnosticLevel_; }
    const std::string& GetApplicationName() const { return applicationName_; }
    // Writes the trace line to the debug output when the diagnostic level is
    // at least level.
    void DebugOut(int level, const std::string& text) const;
    // The version text of "ver.dat" in the program's folder; "" when missing.
    static std::string GetHXVersion();

private:
    const std::string applicationName_;
    int diagnosticLevel_ = 5;
};
