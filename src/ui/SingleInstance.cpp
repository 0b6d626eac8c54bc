#include "ui/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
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

namespace {

// A folder only this user can reach: a real directory (not a link), owned by
// the user, with no access for anyone else.
bool IsPrivateFolder(const QString& folder) {
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

QString SingleInstance::Folder() const {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && IsPrivateFolder(runtime)) {
        return runtime;
    }
    // No usable runtime folder: one of the user's own in the temporary
    // folder, made private; a folder of that name someone else made is not
    // used.
    const QString own = QDir::tempPath() + "/ostrel-" + QString::number(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return IsPrivateFolder(own) ? own : QString();
}

QString SingleInstance::LockPath() const {
    const QString folder = Folder();
    return folder.isEmpty() ? QString() : folder + "/" + name_ + ".lock";
}

QString SingleInstance::SocketPath() const {
    const QString folder = Folder();
    return folder.isEmpty() ? QString() : folder + "/" + name_ + ".socket";
}

bool SingleInstance::Acquire() {
    const QString lockPath = LockPath();
    if (lockPath.isEmpty()) {
        return true;  // no marker possible: never keep the operator out
    }
    QByteArray path = QFile::encodeName(lockPath);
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
    const QString socketPath = SocketPath();
    if (socketPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write("raise\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::RaiseOnRequest(QWidget* window) {
    const QString socketPath = SocketPath();
    if (lockDescriptor_ < 0 || socketPath.isEmpty()) {
        return;  // only the holder of the lock owns the socket
    }
    // Whatever is at the path was left by an earlier run of this user.
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath);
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
