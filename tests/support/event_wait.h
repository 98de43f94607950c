// Letting the event loop run while a test waits for sockets and timers.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace orvanta::test {

// Runs the event loop until done() holds; false when it still does not after the timeout,
// which is only there to end a test that would otherwise hang.
template <typename Done> bool WaitFor(Done done, int timeoutMs = 30000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets pending events run for a while, for checks that something does not happen.
inline void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace orvanta::test
