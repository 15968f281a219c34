#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The lines the process log receives (plat::diag's sink) while it lives,
// from any thread. Captured, what reaches the terminal meanwhile (standard
// output and error) is kept from it, for Printed() to tell.
class LoggedLines {
public:
    enum class Terminal { kShown, kCaptured };
    explicit LoggedLines(Terminal terminal = Terminal::kShown);
    ~LoggedLines();
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // False when another sink was installed: then nothing is collected.
    bool Installed() const { return installed_; }
    // The lines so far, each ended by a line feed.
    std::string Text() const;
    std::vector<std::string> Lines() const;
    // Ends the collection and the capture: what reached the terminal
    // meanwhile ("" when it was shown).
    std::string Printed();

private:
    static void Add(void* self, const std::string& line);
    void Stop();

    bool installed_ = false;
    bool capturing_ = false;
    bool stopped_ = false;
    std::string printed_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace testsupport
