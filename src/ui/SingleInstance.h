#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace ostrel {

// One utility per desktop user: a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR, or a private folder of the user's own in the temporary
// folder) marks a running instance, and a local socket beside it lets a
// second start ask the first to raise its window. Only the holder of the
// lock replaces the socket, so a socket left by a crashed run never stands
// in the way, and nothing in a folder other users can write is trusted.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `name` identifies the instance marker (lock file and socket).
    explicit SingleInstance(const QString& name);
    ~SingleInstance() override;

    // True when no other instance holds the marker; this one then holds it
    // for its whole life.
    bool Acquire();
    // Asks the running instance to raise its window; false when it does not
    // answer (it is still starting).
    bool AskRunningInstanceToRaise();
    // Raises `window` whenever another start asks.
    void RaiseOnRequest(QWidget* window);

    // Where the marker lives; empty when no private folder can be had.
    QString Folder() const;
    // The socket's full path (beside the lock).
    QString SocketPath() const;

  private:
    QString LockPath() const;

    QString name_;
    int lockDescriptor_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace ostrel
