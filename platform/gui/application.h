#pragma once
#include <QApplication>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;

namespace plat::gui {

// The program's Qt application object. One per process, made on the main
// thread before any window; it runs the event loop of the GUI thread.
// Numbers keep the C locale: Qt adopts the user's locale at start, and files
// and wire formats are written with printf-style functions.
// When TAMBERLO_SHOWN_FD names an open descriptor (above 2), one byte is
// written to it when the program's first window is first shown, and it is
// closed; the setting is removed from the environment at once.
// Its style is the platform's, with standard icons made when first drawn
// (lazy_icon_style.h).
class Application {
public:
    static constexpr const char* kShownFdVariable = "TAMBERLO_SHOWN_FD";

    Application(int& argc, char** argv, const std::string& programName);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop until the last window closes or Quit; its exit code.
    int Exec();
    static void Quit(int exitCode = 0);
    QApplication& Qt() { return *app_; }
    // SIGTERM, SIGINT and SIGHUP run handler on the GUI thread (once per
    // signal) instead of ending the process, so the program can close in
    // order; before it, every box open is closed and none opens again
    // (plat::gui::BeginEnding). Call once.
    bool OnTerminationSignal(std::function<void()> handler);

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QObject> shownReporter_;
    std::function<void()> onSignal_;
    QSocketNotifier* signalNotifier_ = nullptr;
    int signalPipe_[2] = {-1, -1};
};

}  // namespace plat::gui
