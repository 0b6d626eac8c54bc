#include "ui/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace ostrel {

SingleInstance::SingleInstance(const QString& name) : name_(name) {}

SingleInstance::~SingleInstance() {
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
    }
}

QString SingleInstance::LockPath() const {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder + "/" + name_ + "-" + QString::number(::getuid()) + ".lock";
}

QString SingleInstance::ServerName() const {
    return name_ + "-" + QString::number(::getuid());
}

bool SingleInstance::Acquire() {
    QByteArray path = LockPath().toLocal8Bit();
    lockDescriptor_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockDescriptor_ < 0) {
        return true;  // no marker possible: never keep the operator out
    }
    if (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockDescriptor_);
        lockDescriptor_ = -1;
        return false;
    }
    return true;
}

bool SingleInstance::AskRunningInstanceToRaise() {
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write("raise\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::RaiseOnRequest(QWidget* window) {
    QLocalServer::removeServer(ServerName());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(ServerName());
    connect(server_, &QLocalServer::newConnection, this, [this, window] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            client->deleteLater();
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });
}

}  // namespace ostrel
