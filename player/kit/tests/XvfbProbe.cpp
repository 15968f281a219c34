// Shows a kit window with the generated skin over a plain "desktop" window
// on an X display, saves a screenshot of the screen, and checks that the
// skin's transparent corners show the desktop and that a real pointer click
// there (xdotool) reaches the desktop window while one on the skin reaches
// the kit window. Run under xvfb-run by player_kit_test.
//
//   player_kit_xvfb_probe <screenshot.png>
// Exit 0 when every check held; otherwise the failures go to stderr.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <functional>

#include "platform/proc/process.h"
#include "player/kit/Win32_BasicWindow.h"
#include "player/kit/kit_messages.h"

namespace {

const QColor kDesktop(20, 140, 120);

class Desktop : public QWidget {
public:
    Desktop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kDesktop); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class KitWindow : public Win32_BasicWindow {
public:
    KitWindow()
        : Win32_BasicWindow("Kit Probe", "Kit Probe", {100, 80, 300, 200}, nullptr, "Graphics\\Vindrel_wAnnotator.png",
                            0x0414) {}
    int presses = 0;
    intptr_t ProcessWindowsMessage(uint32_t message, plat::msg::WParam w, plat::msg::LParam l) override {
        if (message == kit::kLeftButtonDown) {
            ++presses;
            return 1;
        }
        return Win32_BasicWindow::ProcessWindowsMessage(message, w, l);
    }
};

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool Click(int x, int y) {
    plat::proc::ChildProcess xdotool;
    if (!xdotool.Start("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"})) {
        return false;
    }
    // Keep the event loop running while xdotool talks to the server.
    WaitFor([&] { return xdotool.Wait(0); }, 20000);
    return xdotool.ExitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <screenshot.png>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    int failures = 0;
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        ++failures;
    };

    Desktop desktop;
    desktop.setGeometry(0, 0, 900, 700);
    desktop.show();
    KitWindow kit;
    kit.Create(false);
    if (!kit.HasBackgroundImage()) {
        std::fprintf(stderr, "the skin did not load from the program's archive\n");
        return 1;
    }
    if (!WaitFor([&] { return desktop.windowHandle()->isExposed() && kit.windowHandle()->isExposed(); }, 20000)) {
        fail("the windows were never shown");
    }
    if (kit.geometry() != QRect(100, 80, 677, 476)) fail("the kit window did not take the skin's size at its corner");
    // Let both windows paint, then read the screen.
    QImage screen;
    WaitFor(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return screen.pixelColor(101, 81) == kDesktop && screen.pixelColor(100 + 338, 80 + 300) != kDesktop;
        },
        20000);
    if (!screen.save(QString::fromLocal8Bit(argv[1]))) fail("cannot save the screenshot");
    if (screen.pixelColor(101, 81) != kDesktop) fail("the skin's top-left corner does not show the desktop");
    if (screen.pixelColor(100 + 676, 80 + 475) != kDesktop) fail("the bottom-right corner does not show the desktop");
    if (screen.pixelColor(100 + 338, 80 + 300) == kDesktop) fail("the skin is not drawn");

    if (!Click(102, 82)) fail("xdotool could not click");
    if (!WaitFor([&] { return desktop.presses > 0; }, 20000)) fail("a click on the corner did not reach the desktop");
    if (kit.presses != 0) fail("a click on the corner reached the kit window");
    if (!Click(100 + 338, 80 + 300)) fail("xdotool could not click");
    if (!WaitFor([&] { return kit.presses > 0; }, 20000)) fail("a click on the skin did not reach the kit window");
    if (desktop.presses != 1) fail("a click on the skin reached the desktop");
    return failures == 0 ? 0 : 1;
}
