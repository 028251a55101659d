#pragma once

#include "models/engine_config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <optional>

namespace halyard {

// What halyard-engine says about itself (GetStatus, StatusChanged).
struct EngineLinkStatus {
    QString state; // "idle", "forwarding", "fallback", "fail_open", "fail_closed", "plain"
    QString upstream;
    quint64 trackersBlocked = 0;
    quint64 threatsBlocked = 0;

    // Lookups get answers the way the configuration asks: over the chosen
    // resolver, over the next one, or (the user chose it) the network's own.
    bool answersAsConfigured() const;
    // The engine's JSON; none when it is not that shape.
    static std::optional<EngineLinkStatus> fromJson(const QString &text);
};

struct EngineLinkResult {
    bool ok = false;
    QString message; // why not, when not ok
    QString error;   // the D-Bus error's name, when there was one

    // The engine answered and said no (not authorised, a configuration it
    // cannot use): asking again will not help. Anything else (no engine on
    // the bus yet, no answer) may pass.
    bool refused() const { return error.startsWith(QLatin1String("org.halyard.Engine1.Error.")); }
};

// The app's client of halyard-engine on the system bus (org.halyard.Engine,
// interface org.halyard.Engine1). Configurations go with their tables as
// open files, since the engine cannot open the user's home; counters,
// blocked lookups and the engine's comings and goings come back as signals.
class EngineLink : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.halyard.Engine";
    static constexpr const char *kPath = "/org/halyard/Engine";
    static constexpr const char *kInterface = "org.halyard.Engine1";

    // `bus` is the system bus in production, a private one in tests.
    explicit EngineLink(QDBusConnection bus, std::chrono::milliseconds replyTimeout = std::chrono::seconds(30),
                        QObject *parent = nullptr);

    // ApplyWithTables: polkit may ask the user, so the reply may be slow.
    QCoro::Task<EngineLinkResult> apply(EngineConfig config);
    QCoro::Task<std::optional<EngineLinkStatus>> status();
    // Subscribes to blocked lookups, which the engine sends to its allowed
    // watchers alone; a restarted engine has forgotten them.
    QCoro::Task<EngineLinkResult> watchBlocked();

signals:
    void countersChanged(quint64 trackersBlocked, quint64 threatsBlocked);
    void blocked(const QString &domain, bool isThreat);
    // The engine took its name on the bus: started, or started again.
    void appeared();
    void vanished();

private slots:
    void onCounters(const QDBusMessage &message);
    void onBlocked(const QDBusMessage &message);

private:
    QCoro::Task<QDBusMessage> send(QDBusMessage call, std::chrono::milliseconds timeout);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
    QDBusServiceWatcher m_watcher;
};

} // namespace halyard
