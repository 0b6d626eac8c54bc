#include <sys/prctl.h>

#include <QApplication>

#include <iostream>

#include "link/NetSocket.h"
#include "platform/Prompter.h"
#include "ui/AppIcon.h"
#include "ui/QtClock.h"
#include "ui/QtPrompter.h"
#include "ui/SingleInstance.h"
#include "ui/ZelkCfgSheet.h"

namespace {

int RunWindow(int argc, char** argv) {
    // Passwords and their digests live in this process's memory: no core
    // dump, and no other user's debugger, may read them.
    ::prctl(PR_SET_DUMPABLE, 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ostrel-config");
    QApplication::setOrganizationName("Marquenton");
    // The window's icon and its Wayland app id; its X11 class is the
    // application name, as StartupWMClass in the desktop entry.
    QApplication::setWindowIcon(ostrel::ApplicationIcon());
    QGuiApplication::setDesktopFileName(ostrel::APPLICATION_ID);

    ostrel::QtPrompter prompter;
    ostrel::SingleInstance instance("OstrelCTInstanceSemaphore");
    if (!instance.Acquire()) {
        if (!instance.AskRunningInstanceToRaise()) {
            prompter.ShowMessage("OstrelCfg process already running", ostrel::APPLICATION_TITLE,
                                 ostrel::MessageButtons::Ok, ostrel::MessageIcon::Information);
        }
        return 0;
    }

    ostrel::QtClock clock;
    ostrel::SocketTransportFactory sockets;
    ostrel::CZelkCfgSheet sheet(sockets, clock, prompter);
    prompter.SetOwner(&sheet);
    instance.RaiseOnRequest(&sheet);
    sheet.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes ends the program with one line, never an abort.
    try {
        return RunWindow(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ostrel-config: internal error: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "ostrel-config: internal error\n";
    }
    return 1;
}
