#include "ui/QtClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace ostrel {

void QtClock::Sleep(uint32_t ms) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        SteadyClock::Sleep(ms);
        return;
    }
    // Even a zero-length sleep lets the window repaint: the device link gives
    // one after every slice of waiting on its socket.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    uint32_t start = Tick();
    for (;;) {
        uint32_t passed = Tick() - start;
        if (passed >= ms) {
            return;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                        static_cast<int>(ms - passed));
        uint32_t left = ms - (Tick() - start);
        if (static_cast<int32_t>(left) > 0) {
            SteadyClock::Sleep(left < 10 ? left : 10);
        }
    }
}

}  // namespace ostrel
