// The firmware page's upgrade dialog keeps each run on record as `ostrel
// upgrade` does: after a restart into the new firmware it confirms the
// version the appliance runs, shows that as the run's outcome, and writes
// the history line.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "FirmwareGuiFixture.h"
#include "app/ChangeHistory.h"
#include "link/ZelkManager.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/FirmwareUpload.h"

using namespace ostrel;
using namespace ostrel::guitest;

namespace {

// Generous: the worker runs on virtual time, the dialog looks every 250 ms.
using guitest::RUN_TIMEOUT_MS;

}  // namespace

class UpgradeRecordDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void theVersionAfterTheRestartDecidesTheOutcome_data() {
        QTest::addColumn<QString>("nextVersion");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("versionAfter");
        QTest::newRow("new version") << QString(IMAGE_VERSION_TEXT) << "version V5.2.0.20 confirmed"
                                     << "complete"
                                     << "V5.2.0.20";
        // The appliance takes the image but restarts into its old firmware.
        QTest::newRow("old version")
            << QString() << "failed: appliance reports V5.2.0.17 after restart"
            << "failed"
            << "V5.2.0.17";
    }
    void theVersionAfterTheRestartDecidesTheOutcome() {
        QFETCH(QString, nextVersion);
        QFETCH(QString, shown);
        QFETCH(QString, outcome);
        QFETCH(QString, versionAfter);
        GuiWorld world;
        auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
        settings.nextFirmwareVersion = nextVersion.toStdString();
        world.AddAppliance(APPLIANCE_ADDRESS, settings);
        CZelkManager link(world.host, world.clock, world.prompter);
        QTemporaryDir folder;
        QVERIFY(link.Connect(APPLIANCE_ADDRESS, "20010", "", 2000));
        const std::string image = WriteUpgradeImage(folder, world.prompter);

        CFirmwareUpload dialog(link);
        dialog.PresetPath = image;
        dialog.KeepRecord = true;
        dialog.AutoClose = true;
        QTimer::singleShot(RUN_TIMEOUT_MS, &dialog, &CFirmwareUpload::reject);
        dialog.exec();
        QVERIFY(dialog.Finished);
        QCOMPARE(dialog.VersionFailed, outcome == "failed");
        QCOMPARE(dialog.findChild<QLabel*>("statusText")->text(), shown);
        QVERIFY(dialog.LogText().endsWith(shown));

        const auto history = app::ChangeHistory(world.HistoryPath()).Read().Entries;
        QCOMPARE(history.size(), size_t{1});
        const app::HistoryEntry& entry = history[0];
        QCOMPARE(entry.Command, std::string("upgrade"));
        QCOMPARE(entry.Appliance, std::string(APPLIANCE_ADDRESS));
        QCOMPARE(entry.Mac, std::string("00-1B-7A-A8-01-32"));
        QCOMPARE(entry.File, image);
        QCOMPARE(entry.VersionBefore, std::string("V5.2.0.17"));
        QCOMPARE(QString::fromStdString(entry.VersionAfter), versionAfter);
        QCOMPARE(QString::fromStdString(entry.Outcome), outcome);
        QCOMPARE(entry.Reason,
                 shown.startsWith("failed: ") ? shown.mid(8).toStdString() : shown.toStdString());
    }

    // A batch's dialog (without KeepRecord) leaves the version check and the
    // history to the batch.
    void withoutKeepRecordNothingIsWritten() {
        GuiWorld world;
        world.AddAppliance(APPLIANCE_ADDRESS, UpgradableSettings());
        CZelkManager link(world.host, world.clock, world.prompter);
        QTemporaryDir folder;
        QVERIFY(link.Connect(APPLIANCE_ADDRESS, "20010", "", 2000));
        CFirmwareUpload dialog(link);
        dialog.PresetPath = WriteUpgradeImage(folder, world.prompter);
        dialog.AutoClose = true;
        QTimer::singleShot(RUN_TIMEOUT_MS, &dialog, &CFirmwareUpload::reject);
        dialog.exec();
        QVERIFY(dialog.Finished);
        QCOMPARE(dialog.findChild<QLabel*>("statusText")->text(), QString("Programming complete"));
        QVERIFY(!std::filesystem::exists(world.HistoryPath()));
    }
};

OSTREL_QT_TEST(UpgradeRecordDialogTest)
#include "UpgradeRecordDialogTest.moc"
