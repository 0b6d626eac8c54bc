// Renders each page of the main window, connected to a simulated appliance on
// the in-process virtual network, into PNG files for the documentation:
//   gui_screenshots OUTPUT_FOLDER
// Nothing leaves the process: the sheet's device link runs on the virtual
// network, so no datagram reaches a real interface.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include "DarkThemeShot.h"
#include "DeviceTableShot.h"
#include "UpgradeShots.h"
#include "support/GuiFixture.h"
#include "ui/ZelkCfgSheet.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    QDir folder(argv[1]);
    folder.mkpath(".");

    ostrel::guitest::GuiWorld world;
    auto settings = ostrel::sim::StandardSettings("192.168.1.50");
    settings.status.TestsCompleted = 42;
    settings.status.RoundTripTime = 18;
    settings.status.DownloadSpeed = 94200000;
    settings.status.UploadSpeed = 11800000;
    settings.status.DownloadLineSpeed = 100000;
    settings.status.UploadLineSpeed = 20000;
    settings.restartMs = 20000;
    auto& appliance = world.AddAppliance("192.168.1.50", settings);
    world.clock.Sleep(90061 * 1000u);  // the appliance has run for a while

    auto sheet = world.MakeSheet();
    sheet->show();
    auto* address = sheet->findChild<QComboBox*>("boardAddressCombo");
    address->setEditText("192.168.1.50");
    sheet->findChild<QPushButton*>("connectButton")->click();

    const char* names[] = {"connect", "network", "test", "firmware", "status"};
    for (int i = 0; i < 5; ++i) {
        sheet->Pages()->setCurrentIndex(i);
        if (i == 4) {
            // A dozen refreshes with changing figures draw the trend charts.
            auto status = settings.status;
            auto* updateNow = sheet->findChild<QPushButton*>("updateNowButton");
            for (int reading = 1; reading <= 12; ++reading) {
                status.TestsCompleted += 1;
                status.RoundTripTime = 14 + (reading * 7) % 9;
                status.DownloadSpeed = 90000000 + (reading * 3700000) % 9000000;
                status.UploadSpeed = 11000000 + (reading * 900000) % 1800000;
                appliance.Model().SetStatus(status);
                updateNow->click();
            }
        }
        QApplication::processEvents();
        sheet->grab().save(folder.filePath(QString(names[i]) + ".png"));
    }
    ostrel::screenshots::ShootDarkTheme(*sheet, folder);

    // The progress window of a restart wait, over the sheet behind it,
    // twelve seconds into the wait.
    sheet->Pages()->setCurrentIndex(1);
    world.clock.Schedule(12000, [&] {
        auto* progress = sheet->findChild<QDialog*>("waitProgress");
        QApplication::processEvents();
        QPixmap shot = sheet->grab();
        QPainter painter(&shot);
        const QPixmap window = progress->grab();
        painter.drawPixmap((shot.width() - window.width()) / 2,
                           (shot.height() - window.height()) / 2, window);
        painter.setPen(Qt::darkGray);
        painter.drawRect((shot.width() - window.width()) / 2, (shot.height() - window.height()) / 2,
                         window.width() - 1, window.height() - 1);
        painter.end();
        shot.save(folder.filePath("restart-wait.png"));
    });
    sheet->findChild<QPushButton*>("restartDeviceButton")->click();

    ostrel::screenshots::ShootUpgradeDialog(world, sheet->Manager(), appliance, folder);
    ostrel::screenshots::ShootBatchWindow(world, sheet->Manager(), folder);
    ostrel::screenshots::ShootDeviceTable(folder);
    return 0;
}
