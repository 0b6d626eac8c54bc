// After the appliance is reset to its factory defaults, every page shows
// what it holds now: the page that reset it at once, the others when they
// are next selected.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "PageWorld.h"
#include "link/Frame.h"
#include "support/QtTestRegistry.h"
#include "ui/NetworkConfigPage.h"

using namespace ostrel;

class ReloadTest : public QObject {
    Q_OBJECT
  private slots:
    void everyPageShowsTheFactoryValues() {
        guitest::PageWorld<CZelkCfgPage> w([](sim::ApplianceSettings& settings) {
            DeviceConfigRecord defaults = settings.record;
            defaults.UniqueName = "factory";
            defaults.TcpRxWinSize = 4000;
            settings.factoryDefaults = defaults;
        });
        QVERIFY(w.Show(guitest::TEST_CONFIG_PAGE));
        QCOMPARE(w.sheet->findChild<QLineEdit*>("rxWinSizeEdit")->text(), QString("8192"));
        QVERIFY(w.Show(1));
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("Ostrel-50"));

        w.world.prompter.QueueAnswer(MessageAnswer::Ok);
        w.Find<QPushButton>("factoryDefaultsButton")->click();
        QCOMPARE(w.appliance->Model().RequestCount(CMD_FACTORY_DEFAULTS), 1);
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("factory"));

        QVERIFY(w.Show(guitest::TEST_CONFIG_PAGE));
        QCOMPARE(w.sheet->findChild<QLineEdit*>("rxWinSizeEdit")->text(), QString("4000"));
        QVERIFY(w.Show(1));
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("factory"));
        QCOMPARE(w.world.prompter.Messages().size(), size_t{1});
    }
};

OSTREL_QT_TEST(ReloadTest)
#include "ReloadTest.moc"
