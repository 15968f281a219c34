#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

namespace wendrowtest {

// Runs fn on the GUI thread once ready() holds, checking every 10 ms (from
// inside a dialog's own loop, say).
inline void When(std::function<bool()> ready, std::function<void()> fn) {
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, ready, fn] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        fn();
    });
    timer->start(10);
}

}  // namespace wendrowtest
