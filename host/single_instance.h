#pragma once

#include "launch_command.h"

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace halyard::host {

// One Halyard per user: a later launch (the session's autostart and then the
// menu entry, or a second click on the launcher) hands over to the running
// one, which opens its panel, and ends. A launch with --protect, --disconnect
// or --status hands its command over instead and waits for the running one
// to answer with the state it ended in. They meet on a local socket that only
// this user can reach.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,       // no other Halyard: this one listens for later launches
        HandedOver,  // another Halyard runs and took the request (see answer())
        NoneRunning, // a command to hand over, and no Halyard runs; this one does not listen
        Unanswered,  // another Halyard runs and gave no answer in time
    };
    // Carries a handed-over command out and calls `answer` with the state it
    // ended in, once and within a limit of its own.
    using Answer = std::function<void(const QString &state)>;
    using CommandHandler = std::function<void(LaunchCommand, Answer answer)>;

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/halyard.sock" (the per-user runtime directory is
    // private to its user), else the temporary directory with the user id in
    // the name.
    static QString defaultSocketPath();

    // Asks a running instance to open its panel, or else listens; or hands
    // `command` over and waits for the answer, without ever listening. A
    // socket left by an instance that crashed is replaced. When the socket
    // cannot be used at all this instance runs anyway, alone: a second
    // Halyard is better than none.
    Role claim(LaunchCommand command = LaunchCommand::open);
    // The running instance's answer to a command: its state ("on", "off", ...).
    QString answer() const { return m_answer; }

    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }

    QString socketPath() const { return m_path; }
    bool isListening() const;

signals:
    // A later launch handed over to this one.
    void activationRequested();

private:
    enum class HandOver { Delivered, NoServer, Failed };
    HandOver handOver(LaunchCommand command);
    void listen();
    void serve(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
    QString m_answer;
    CommandHandler m_commandHandler;
    int m_commandsInFlight = 0;
};

} // namespace halyard::host
