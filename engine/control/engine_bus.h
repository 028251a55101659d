#pragma once

#include "config_store.h"
#include "polkit_check.h"
#include "signal_limits.h"
#include "table_copies.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QMap>
#include <QObject>
#include <QSet>

#include <deque>
#include <optional>

namespace halyard::engine {

class Forwarder;

// Table id -> an open table file (a{sh}): how the app hands over tables the
// engine could not open by name.
using TableFiles = QMap<QString, QDBusUnixFileDescriptor>;

// org.halyard.Engine1 at /org/halyard/Engine: the forwarder as the app sees
// it. Reading is open to anyone; Apply asks polkit about the caller every
// time, without blocking the loop that answers DNS, and applies calls in the
// order they arrived whatever order polkit answers them in.
//
// A blocked lookup names what someone on this machine looked up, so Blocked
// is never broadcast: it goes to each caller of WatchBlocked that polkit
// allowed (the same action as Apply), addressed to that caller alone, until
// it leaves the bus.
//
// ApplyWithTables is Apply with the configuration's tables as open files:
// the engine copies them into its state directory (only once polkit allowed
// the call) and applies the configuration with its copies in their place.
class EngineBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halyard.Engine1")
public:
    static inline const QString kService = QStringLiteral("org.halyard.Engine");
    static inline const QString kPath = QStringLiteral("/org/halyard/Engine");
    static inline const QString kConfigureAction = QStringLiteral("org.halyard.engine.configure");

    // `store` keeps what Apply applied; null keeps nothing.
    EngineBus(Forwarder &forwarder, QDBusConnection bus, std::optional<ConfigStore> store, const SignalLimits &limits,
              QObject *parent = nullptr);
    ~EngineBus() override;

public slots:
    Q_SCRIPTABLE void Apply(const QString &config_json);
    // The map spelt out, not as TableFiles: QtDBus finds the argument's type
    // by the name moc records, and only the spelt-out name is registered.
    Q_SCRIPTABLE void ApplyWithTables(const QString &config_json, const QMap<QString, QDBusUnixFileDescriptor> &tables);
    Q_SCRIPTABLE QString GetStatus();
    Q_SCRIPTABLE void WatchBlocked();

signals:
    Q_SCRIPTABLE void StatusChanged(const QString &status_json);
    Q_SCRIPTABLE void CountersChanged(qulonglong trackers_blocked, qulonglong threats_blocked);
    // Declared for introspection; sent only to watchers (sendBlocked).
    Q_SCRIPTABLE void Blocked(const QString &domain, bool is_threat);

private:
    struct PendingApply {
        quint64 id = 0;
        QDBusMessage call;
        QByteArray text;
        std::optional<TableFiles> tables;
        std::optional<Authorization> verdict;
        QString why;
        std::optional<uint> uid; // the caller's, once the bus said
    };

    void enqueue(const QString &configJson, std::optional<TableFiles> tables);
    // The configuration with "tables" naming the engine's copies of `files`;
    // a text saying why when a table could not be copied.
    QString adoptTables(nlohmann::ordered_json &config, const TableFiles &files);
    QCoro::Task<void> authorise(quint64 id, PolkitQuestion question);
    // Whether the user behind `id` already holds its share of the queue.
    bool overShare(quint64 id, uint uid) const;
    qsizetype pendingBytes() const;
    QCoro::Task<void> authoriseWatcher(QDBusMessage call, PolkitQuestion question);
    void sendBlocked(const QString &domain, bool isThreat);
    void settle(quint64 id, Authorization verdict, const QString &why);
    void finishInOrder();
    void finish(const PendingApply &apply);
    void replyError(const QDBusMessage &call, const QString &name, const QString &text);

    Forwarder &m_forwarder;
    QDBusConnection m_bus;
    std::optional<ConfigStore> m_store;
    std::optional<TableCopies> m_tableCopies; // where m_store keeps the configuration
    CountersThrottle m_counters;
    EventBudget m_blocked;
    std::deque<PendingApply> m_pending;
    QSet<QString> m_watchers;         // unique bus names
    QSet<QString> m_awaitingWatchers; // asked, polkit not yet answered
    QDBusServiceWatcher m_watcherExits;
    quint64 m_nextId = 1;
};

} // namespace halyard::engine
