#include "ui/QtClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "ui/InputGate.h"

namespace ostrel {

void QtClock::Sleep(uint32_t ms) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        SteadyClock::Sleep(ms);
        return;
    }
    InputGate gate;
    // Even a zero-length sleep lets the window repaint: the device link gives
    // one after every slice of waiting on its socket.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms == 0) {
        return;
    }
    // The rest of the time is spent blocked in the event loop, which wakes
    // only for events and the end of the sleep.
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(static_cast<int>(ms));
    loop.exec();
}

}  // namespace ostrel
