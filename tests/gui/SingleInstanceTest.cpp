#include <unistd.h>
#include <QWidget>
#include <QtTest>

#include "ui/SingleInstance.h"

class SingleInstanceTest : public QObject {
    Q_OBJECT
  private slots:
    void secondStartFindsTheFirstAndAsksItToRaise() {
        const QString name = "ostrel-test-instance-" + QString::number(::getpid());
        ostrel::SingleInstance first(name);
        QVERIFY(first.Acquire());

        ostrel::SingleInstance second(name);
        QVERIFY(!second.Acquire());
        // The first has no window yet: nobody answers the raise request.
        QVERIFY(!second.AskRunningInstanceToRaise());

        QWidget window;
        window.showMinimized();
        first.RaiseOnRequest(&window);
        QVERIFY(second.AskRunningInstanceToRaise());
        QTRY_VERIFY(!window.isMinimized());
    }

    void markerIsFreedWhenTheInstanceEnds() {
        const QString name = "ostrel-test-instance-b-" + QString::number(::getpid());
        {
            ostrel::SingleInstance first(name);
            QVERIFY(first.Acquire());
        }
        ostrel::SingleInstance again(name);
        QVERIFY(again.Acquire());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
