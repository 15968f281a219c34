#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace testsupport {

// Runs the calling thread's event loop until done() holds or the generous
// deadline passes; done()'s last value.
inline bool SpinEventsUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < deadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

}  // namespace testsupport
