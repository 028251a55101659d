#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QTimer>

#include <chrono>

namespace halyard::engine {

// Talks to the service manager as sd_notify(3) does, by hand: datagrams to
// $NOTIFY_SOCKET (a path, or an abstract name written with a leading '@').
// Without that variable every call does nothing, so the engine runs the same
// from a terminal or a test.
class ServiceNotifier : public QObject {
    Q_OBJECT
public:
    // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID. When the service
    // manager asks for a watchdog, WATCHDOG=1 goes out every half of its
    // limit from a timer on this thread's event loop, so a stuck loop stops
    // the pings and gets the engine killed.
    explicit ServiceNotifier(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                             QObject *parent = nullptr);
    ~ServiceNotifier() override;

    bool active() const { return m_socket >= 0; }
    // Zero when no watchdog is asked for.
    std::chrono::milliseconds watchdogInterval() const;

    // Listening and on the bus: the unit is started.
    void ready();
    // One line saying what the engine does now ("forwarding via ...").
    void setStatus(const QString &text);
    void stopping();

    // SIGTERM and SIGINT tell the service manager STOPPING=1 and quit the
    // application's event loop, so the engine ends through its destructors.
    // For one notifier per process.
    void quitOnTerminationSignals();

private:
    bool send(const QByteArray &message);

    int m_socket = -1;
    QByteArray m_address; // sockaddr_un, as long as it needs to be
    QTimer m_watchdog;
};

} // namespace halyard::engine
