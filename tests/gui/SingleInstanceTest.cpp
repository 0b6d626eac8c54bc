#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cstring>

#include "support/QtTestRegistry.h"
#include "ui/SingleInstance.h"

namespace {

// Points the user's runtime folder at a fresh private folder for the life of
// the object.
struct OwnRuntimeFolder {
    QTemporaryDir folder;
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    OwnRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit()); }
    ~OwnRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", saved); }
};

// Leaves a socket file at `path` that nobody listens on, as a crashed run
// does.
void LeaveStaleSocket(const QString& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
  private slots:
    void theSocketLivesBesideTheLockInTheRuntimeFolder() {
        OwnRuntimeFolder runtime;
        ostrel::SingleInstance first("ostrel-test-beside");
        QVERIFY(first.Acquire());
        QWidget window;
        first.RaiseOnRequest(&window);
        QCOMPARE(first.Folder(), runtime.folder.path());
        QCOMPARE(first.SocketPath(), runtime.folder.path() + "/ostrel-test-beside.socket");
        QVERIFY(QFileInfo::exists(runtime.folder.path() + "/ostrel-test-beside.lock"));
        QVERIFY(QFileInfo(first.SocketPath()).exists());
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/ostrel-test-beside"));
    }

    // A socket left by a crashed run, or one some other program listens on
    // in the shared temporary folder under the old name, never keeps a
    // start from raising the running window.
    void staleOrForeignSocketsNeverBlockAStart() {
        OwnRuntimeFolder runtime;
        const QString name = "ostrel-test-stale";
        ostrel::SingleInstance first(name);
        LeaveStaleSocket(first.SocketPath());
        QLocalServer foreign;
        foreign.listen(name + "-" + QString::number(::getuid()));
        bool foreignAsked = false;
        connect(&foreign, &QLocalServer::newConnection, this, [&] { foreignAsked = true; });

        ostrel::SingleInstance early(name);
        QVERIFY(!early.AskRunningInstanceToRaise());  // the stale socket answers nothing

        QVERIFY(first.Acquire());
        QWidget window;
        window.showMinimized();
        first.RaiseOnRequest(&window);
        ostrel::SingleInstance second(name);
        QVERIFY(!second.Acquire());
        QVERIFY(second.AskRunningInstanceToRaise());
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(!foreignAsked);
    }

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

OSTREL_QT_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
