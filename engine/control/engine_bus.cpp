#include "engine_bus.h"

#include "forwarder.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QCoroDBusPendingCall>
#include <QDBusMetaType>
#include <QPointer>

namespace halyard::engine {
namespace {

const QString kNotAuthorized = QStringLiteral("org.halyard.Engine1.Error.NotAuthorized");
const QString kInvalidConfig = QStringLiteral("org.halyard.Engine1.Error.InvalidConfig");
const QString kFailed = QStringLiteral("org.halyard.Engine1.Error.Failed");

// Each waiting call holds up to kMaxConfigBytes; a caller that keeps sending
// while polkit thinks is told to wait instead of growing the engine. Each
// user (as the bus knows the caller) has a share of the queue, so callers
// polkit will refuse cannot crowd out the app of the user at the seat.
constexpr size_t kMaxPending = 16;
constexpr qsizetype kMaxPendingBytes = 32 * 1024 * 1024;
constexpr int kMaxPendingPerUser = 4;

// Tables one configuration may bring, each at most BlocklistFile's cap.
constexpr qsizetype kMaxTables = 16;

// Callers that receive blocked lookups at once: the app's own instances.
constexpr qsizetype kMaxWatchers = 8;

// Time for a person to type a password when the caller allows polkit to ask.
constexpr std::chrono::minutes kInteractiveLimit{5};

QString statusText(const Forwarder &forwarder)
{
    return QString::fromStdString(forwarder.status().toJson().dump());
}

} // namespace

EngineBus::EngineBus(Forwarder &forwarder, QDBusConnection bus, std::optional<ConfigStore> store,
                     const SignalLimits &limits, QObject *parent)
    : QObject(parent), m_forwarder(forwarder), m_bus(std::move(bus)), m_store(std::move(store)),
      m_counters(limits.countersInterval), m_blocked(limits.blockedBudget, limits.blockedWindow)
{
    qDBusRegisterMetaType<TableFiles>();
    if (m_store)
        m_tableCopies.emplace(m_store->directory());
    connect(&forwarder, &Forwarder::statusChanged, this, [this] { emit StatusChanged(statusText(m_forwarder)); });
    connect(&forwarder, &Forwarder::countersChanged, this, [this] {
        const EngineCounters counters = m_forwarder.status().counters;
        m_counters.offer(counters.trackersBlocked, counters.threatsBlocked);
    });
    connect(&m_counters, &CountersThrottle::deliver, this,
            [this](quint64 trackers, quint64 threats) { emit CountersChanged(trackers, threats); });
    connect(&forwarder, &Forwarder::blocked, this, [this](const QString &domain, bool isThreat) {
        if (!m_watchers.isEmpty() && m_blocked.admit())
            sendBlocked(domain, isThreat);
    });
    m_watcherExits.setConnection(m_bus);
    m_watcherExits.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_watcherExits, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &name) {
        m_watchers.remove(name);
        m_awaitingWatchers.remove(name);
        m_watcherExits.removeWatchedService(name);
    });
}

EngineBus::~EngineBus()
{
    // Callers still waiting get an answer rather than a timeout.
    for (const PendingApply &apply : m_pending)
        replyError(apply.call, kFailed, QStringLiteral("the engine is stopping"));
}

QString EngineBus::GetStatus()
{
    return statusText(m_forwarder);
}

void EngineBus::WatchBlocked()
{
    const QDBusMessage call = message();
    if (m_watchers.contains(call.service()))
        return; // already watching: the empty reply
    if (m_watchers.size() + m_awaitingWatchers.size() >= kMaxWatchers) {
        sendErrorReply(kFailed, QStringLiteral("too many callers watch blocked lookups"));
        return;
    }
    setDelayedReply(true);
    PolkitQuestion question;
    question.sender = call.service();
    question.actionId = kConfigureAction;
    question.interactive = call.isInteractiveAuthorizationAllowed();
    if (question.interactive)
        question.timeout = kInteractiveLimit;
    // Watched from now: a caller that leaves while polkit thinks is forgotten
    // rather than kept as a watcher whose name never comes back.
    m_awaitingWatchers.insert(call.service());
    m_watcherExits.addWatchedService(call.service());
    startDetached(authoriseWatcher(call, question), lcEngine, "asking polkit about a watcher");
}

QCoro::Task<void> EngineBus::authoriseWatcher(QDBusMessage call, PolkitQuestion question)
{
    QPointer<EngineBus> self(this);
    QString why;
    const Authorization verdict = co_await checkAuthorization(m_bus, question, &why);
    if (!self)
        co_return;
    const QString name = call.service();
    // Not awaited any more: it left the bus while polkit thought (or a second
    // call of its own was answered first).
    const bool awaited = m_awaitingWatchers.remove(name);
    if (verdict == Authorization::allowed && (awaited || m_watchers.contains(name))) {
        m_watchers.insert(name);
        m_bus.send(call.createReply());
        co_return;
    }
    if (!m_watchers.contains(name))
        m_watcherExits.removeWatchedService(name);
    if (verdict == Authorization::denied)
        replyError(call, kNotAuthorized, QStringLiteral("not authorised to watch blocked lookups"));
    else
        replyError(call, kFailed, QStringLiteral("the authorisation could not be checked: ") + why);
}

void EngineBus::sendBlocked(const QString &domain, bool isThreat)
{
    for (const QString &watcher : std::as_const(m_watchers)) {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(watcher, kPath, QStringLiteral("org.halyard.Engine1"),
                                                                 QStringLiteral("Blocked"));
        signal << domain << isThreat;
        m_bus.send(signal);
    }
}

void EngineBus::Apply(const QString &config_json)
{
    enqueue(config_json, std::nullopt);
}

void EngineBus::ApplyWithTables(const QString &config_json, const QMap<QString, QDBusUnixFileDescriptor> &tables)
{
    if (!m_tableCopies) {
        sendErrorReply(kFailed, QStringLiteral("this engine keeps no state, so it cannot keep tables"));
        return;
    }
    enqueue(config_json, tables);
}

void EngineBus::enqueue(const QString &config_json, std::optional<TableFiles> tables)
{
    // A UTF-16 text never has more units than its UTF-8 form has bytes, so
    // the cheap test first.
    if (config_json.size() > kMaxConfigBytes) {
        sendErrorReply(kInvalidConfig,
                       QStringLiteral("the configuration is larger than %1 bytes").arg(kMaxConfigBytes));
        return;
    }
    QByteArray text = config_json.toUtf8();
    if (text.size() > kMaxConfigBytes) {
        sendErrorReply(kInvalidConfig,
                       QStringLiteral("the configuration is larger than %1 bytes").arg(kMaxConfigBytes));
        return;
    }
    if (m_pending.size() >= kMaxPending || pendingBytes() + text.size() > kMaxPendingBytes) {
        sendErrorReply(kFailed, QStringLiteral("too many configurations are waiting for authorisation"));
        return;
    }
    setDelayedReply(true);
    const QDBusMessage call = message();
    PolkitQuestion question;
    question.sender = call.service(); // stamped by the bus daemon, not by the caller
    question.actionId = kConfigureAction;
    question.interactive = call.isInteractiveAuthorizationAllowed();
    if (question.interactive)
        question.timeout = kInteractiveLimit;
    const quint64 id = m_nextId++;
    m_pending.push_back(
        PendingApply{id, call, std::move(text), std::move(tables), std::nullopt, QString(), std::nullopt});
    startDetached(authorise(id, question), lcEngine, "asking polkit about a configuration");
}

qsizetype EngineBus::pendingBytes() const
{
    qsizetype bytes = 0;
    for (const PendingApply &apply : m_pending)
        bytes += apply.text.size();
    return bytes;
}

bool EngineBus::overShare(quint64 id, uint uid) const
{
    int held = 0;
    for (const PendingApply &apply : m_pending) {
        if (apply.id != id && apply.uid == uid)
            ++held;
    }
    return held >= kMaxPendingPerUser;
}

QCoro::Task<void> EngineBus::authorise(quint64 id, PolkitQuestion question)
{
    QPointer<EngineBus> self(this);
    // Who is behind the call, from the bus daemon (which the caller cannot
    // speak for), before polkit is asked.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    ask.setArguments({question.sender});
    const QDBusPendingCall asked = m_bus.asyncCall(ask, 5000);
    const QDBusMessage user = co_await asked;
    if (!self)
        co_return;
    if (user.type() != QDBusMessage::ReplyMessage || user.arguments().isEmpty()) {
        settle(id, Authorization::unavailable, QStringLiteral("the bus did not say who called"));
        co_return;
    }
    const uint uid = user.arguments().constFirst().toUInt();
    for (PendingApply &apply : m_pending) {
        if (apply.id == id)
            apply.uid = uid;
    }
    if (overShare(id, uid)) {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->id == id) {
                replyError(it->call, kFailed, QStringLiteral("too many configurations are waiting for authorisation"));
                m_pending.erase(it);
                break;
            }
        }
        finishInOrder();
        co_return;
    }
    QString why;
    const Authorization verdict = co_await checkAuthorization(m_bus, question, &why);
    if (!self)
        co_return;
    settle(id, verdict, why);
}

void EngineBus::settle(quint64 id, Authorization verdict, const QString &why)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->id != id)
            continue;
        it->verdict = verdict;
        it->why = why;
        // A call that changes nothing needs no turn: it is answered now
        // instead of holding its slot until the calls before it are.
        if (verdict != Authorization::allowed) {
            const PendingApply apply = std::move(*it);
            m_pending.erase(it);
            finish(apply);
        }
        break;
    }
    finishInOrder();
}

void EngineBus::finishInOrder()
{
    while (!m_pending.empty() && m_pending.front().verdict) {
        const PendingApply apply = std::move(m_pending.front());
        m_pending.pop_front();
        finish(apply);
    }
}

void EngineBus::finish(const PendingApply &apply)
{
    switch (*apply.verdict) {
    case Authorization::denied:
        qCInfo(lcEngine, "a configuration from %s was refused: not authorised", qPrintable(apply.call.service()));
        replyError(apply.call, kNotAuthorized, QStringLiteral("not authorised to configure the engine"));
        return;
    case Authorization::unavailable:
        qCWarning(lcEngine, "polkit could not be asked about a configuration: %s", qPrintable(apply.why));
        replyError(apply.call, kFailed, QStringLiteral("the authorisation could not be checked: ") + apply.why);
        return;
    case Authorization::allowed: break;
    }
    ParsedConfig parsed = parseConfig(apply.text);
    if (!parsed.error.isEmpty()) {
        replyError(apply.call, kInvalidConfig, parsed.error);
        return;
    }
    QByteArray kept = apply.text;
    if (apply.tables) {
        if (const QString failed = adoptTables(parsed.value, *apply.tables); !failed.isEmpty()) {
            replyError(apply.call, kFailed, failed);
            return;
        }
        kept = QByteArray::fromStdString(parsed.value.dump());
    }
    const QString refused = m_forwarder.apply(parsed.value);
    if (!refused.isEmpty()) {
        replyError(apply.call, kInvalidConfig, refused);
        return;
    }
    if (apply.tables) {
        QStringList ids = apply.tables->keys();
        m_tableCopies->prune(ids);
    }
    if (m_store) {
        // The configuration runs either way; only a restart would lose it.
        QString error;
        if (!m_store->save(kept, &error))
            qCWarning(lcEngine, "the configuration could not be kept in %s: %s", qPrintable(m_store->path()),
                      qPrintable(error));
    }
    m_bus.send(apply.call.createReply());
}

QString EngineBus::adoptTables(nlohmann::ordered_json &config, const TableFiles &files)
{
    // The catalogue has a handful of lists and one custom table; a bound on
    // top of the size of each keeps what a caller can make us store bounded.
    // (dbus-daemon's own limit on descriptors per message is usually lower,
    // but it is the bus's setting, not ours.)
    if (files.size() > kMaxTables)
        return QStringLiteral("more than %1 tables").arg(kMaxTables);
    // The files replace whatever "tables" said: paths from the caller would
    // name files in its home, which this engine cannot open.
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!it.value().isValid())
            return QStringLiteral("the table %1 came without an open file").arg(it.key());
        const TableCopies::Adopted adopted = m_tableCopies->adopt(it.key(), it.value().fileDescriptor());
        if (!adopted.error.isEmpty())
            return adopted.error;
        tables[it.key().toStdString()] = adopted.path.toStdString();
    }
    config["tables"] = std::move(tables);
    return QString();
}

void EngineBus::replyError(const QDBusMessage &call, const QString &name, const QString &text)
{
    m_bus.send(call.createErrorReply(name, text));
}

} // namespace halyard::engine
