// Measures the processor time the GUI thread of the real window spends idle
// and during a long restart wait, on real UDP over the loopback against a
// simulated appliance served in this process (run it in a private network
// namespace):
//   gui_wait_cpu [RESTART_MS] [IDLE_MS]
// Prints the GUI thread's CPU time and its share of the wall time for both.
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "link/NetSocket.h"
#include "platform/ScriptedPrompter.h"
#include "sim/ApplianceSettings.h"
#include "sim/UdpApplianceServer.h"
#include "ui/OperatorSettings.h"
#include "ui/QtClock.h"
#include "ui/SheetPage.h"
#include "ui/ZelkCfgSheet.h"

namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Report(const char* what, double cpu, qint64 wallMs) {
    std::printf("%s: %.3f s CPU in %.1f s (%.2f %%)\n", what, cpu, wallMs / 1000.0,
                100.0 * cpu / (wallMs / 1000.0));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // What the window remembers goes to a folder of this run's own.
    QTemporaryDir settingsFolder;
    ostrel::UseSettingsFolder(settingsFolder.path());
    const uint32_t restartMs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 90000;
    const int idleMs = argc > 2 ? std::atoi(argv[2]) : 30000;

    ostrel::sim::UdpApplianceServer server;
    auto settings = ostrel::sim::StandardSettings("127.0.0.1");
    settings.restartMs = restartMs;
    server.Add("127.0.0.1", 0, settings);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Run([&] { return stop.load(); }, 50); });

    ostrel::QtClock clock;
    ostrel::SocketTransportFactory sockets;
    ostrel::ScriptedPrompter prompter;
    ostrel::CZelkCfgSheet sheet(sockets, clock, prompter);
    sheet.show();
    sheet.PageAt(0)->findChild<QComboBox*>("boardAddressCombo")->setCurrentText("127.0.0.1");
    sheet.PageAt(0)
        ->findChild<QLineEdit*>("managementPortEdit")
        ->setText(QString::number(server.Port(0)));
    sheet.Pages()->setCurrentIndex(1);

    QElapsedTimer wall;
    double cpu = ThreadCpuSeconds();
    wall.start();
    QTimer::singleShot(idleMs, &app, &QApplication::quit);
    app.exec();
    Report("idle window", ThreadCpuSeconds() - cpu, wall.elapsed());

    cpu = ThreadCpuSeconds();
    wall.restart();
    sheet.PageAt(1)->findChild<QPushButton*>("restartDeviceButton")->click();
    Report("restart wait", ThreadCpuSeconds() - cpu, wall.elapsed());
    std::printf("messages shown: %zu\n", prompter.Messages().size());

    stop = true;
    serving.join();
    return 0;
}
