#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "ui/ZelkCfgSheet.h"

class SheetTest : public QObject {
    Q_OBJECT
  private slots:
    void titleAndPagesInOrder() {
        ostrel::CZelkCfgSheet sheet;
        QCOMPARE(sheet.windowTitle(), QString("Ostrel Series Configuration Utility"));
        auto* pages = sheet.findChild<QTabWidget*>("sheetPages");
        QVERIFY(pages != nullptr);
        const QStringList expected = {"Connect To Ostrel Device", "Network Configuration",
                                      "Test Configuration", "Upgrade Tavrolin", "Status"};
        QCOMPARE(pages->count(), expected.size());
        for (int i = 0; i < pages->count(); ++i) {
            QCOMPARE(pages->tabText(i), expected[i]);
        }
        QCOMPARE(pages->currentIndex(), 0);
    }

    void okCancelAndApplyWithApplyDisabled() {
        ostrel::CZelkCfgSheet sheet;
        auto* buttons = sheet.findChild<QDialogButtonBox*>("sheetButtons");
        QVERIFY(buttons != nullptr);
        QVERIFY(buttons->button(QDialogButtonBox::Ok) != nullptr);
        QVERIFY(buttons->button(QDialogButtonBox::Cancel) != nullptr);
        QVERIFY(!buttons->button(QDialogButtonBox::Apply)->isEnabled());
    }
};

QTEST_MAIN(SheetTest)
#include "SheetTest.moc"
