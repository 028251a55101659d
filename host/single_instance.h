#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace halyard::host {

// One Halyard per user: a later launch (the session's autostart and then the
// menu entry, or a second click on the launcher) hands over to the running
// one, which opens its panel, and ends. They meet on a local socket that only
// this user can reach.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // no other Halyard: this one listens for later launches
        HandedOver, // another Halyard runs and was asked to open its panel
    };

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/halyard.sock" (the per-user runtime directory is
    // private to its user), else the temporary directory with the user id in
    // the name.
    static QString defaultSocketPath();

    // Asks a running instance to open its panel, or else listens. A socket
    // left by an instance that crashed is replaced. When the socket cannot be
    // used at all this instance runs anyway, alone: a second Halyard is better
    // than none.
    Role claim();

    QString socketPath() const { return m_path; }
    bool isListening() const;

signals:
    // A later launch handed over to this one.
    void activationRequested();

private:
    enum class HandOver { Delivered, NoServer, Failed };
    HandOver handOver();
    void listen();
    void serve(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace halyard::host
