/*
 * Turns calls to the engine into D-Bus messages and its signals into Qt signals. A request is
 * built by methodCall, awaited in send and reduced by resultOf or EngineLinkStatus::fromJson, so a
 * bus error reaches the caller as a value. Signals come in through the two private slots, which
 * check the arguments before emitting anything.
 */
#include "services/desktop/engine_link.h"

#include "platform/log_categories.h"

#include <QCoroDBusPendingCall>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace halyard {
namespace {

QString service()
{
    return QString::fromLatin1(EngineLink::kService);
}

QString path()
{
    return QString::fromLatin1(EngineLink::kPath);
}

QString interface()
{
    return QString::fromLatin1(EngineLink::kInterface);
}

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(service(), path(), interface(), method);
}

// The text falls back from the error's message to its name to a fixed sentence, so a failure
// always says something. The raw name is kept apart because refused() tests its prefix.
EngineLinkResult resultOf(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {true, QString(), QString()};
    const QString message = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return {false, message.isEmpty() ? QStringLiteral("the engine did not answer") : message, reply.errorName()};
}

// a{sh}: each table id with its file open for reading. QDBusUnixFileDescriptor
// keeps a duplicate, so ours closes at once.
using TableFiles = QMap<QString, QDBusUnixFileDescriptor>;

TableFiles tableFiles(const EngineConfig::Tables &tables)
{
    TableFiles files;
    for (const auto &[id, filePath] : tables) {
        // O_CLOEXEC keeps the descriptor from leaking into programs the app starts.
        const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // One missing table (deleted under us) must not stop the rest.
            qCWarning(lcEngine, "the table %s cannot be opened for the engine: %s", qPrintable(id),
                      qPrintable(filePath));
            continue;
        }
        files.insert(id, QDBusUnixFileDescriptor(fd));
        ::close(fd);
    }
    return files;
}

} // namespace

// Any other state, an unknown one included, counts as not answering as configured.
bool EngineLinkStatus::answersAsConfigured() const
{
    return state == QLatin1String("forwarding") || state == QLatin1String("fallback") ||
           state == QLatin1String("plain");
}

std::optional<EngineLinkStatus> EngineLinkStatus::fromJson(const QString &text)
{
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the same nullopt as a wrong shape.
    const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("state") || !json["state"].is_string())
        return std::nullopt;
    EngineLinkStatus status;
    status.state = QString::fromStdString(json["state"].get<std::string>());
    if (const auto found = json.find("upstream"); found != json.end() && found->is_string())
        status.upstream = QString::fromStdString(found->get<std::string>());
    // A missing, negative or fractional count is passed over and stays 0: a state of "plain" with
    // trackers_blocked -1 still gives a status, with 0 trackers.
    if (const auto found = json.find("trackers_blocked"); found != json.end() && found->is_number_unsigned())
        status.trackersBlocked = found->get<quint64>();
    if (const auto found = json.find("threats_blocked"); found != json.end() && found->is_number_unsigned())
        status.threatsBlocked = found->get<quint64>();
    return status;
}

// m_watcher is built from m_bus, so m_bus must stay declared before it in the class.
EngineLink::EngineLink(QDBusConnection bus, std::chrono::milliseconds replyTimeout, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_timeout(replyTimeout),
      m_watcher(service(), m_bus,
                QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
{
    // apply puts this map into a QVariant, which QtDBus can only marshal once the type is
    // registered.
    qDBusRegisterMetaType<TableFiles>();
    // Whole messages: typed slots for these signals are refused silently by
    // some Qt 6 releases.
    m_bus.connect(service(), path(), interface(), QStringLiteral("CountersChanged"), this,
                  SLOT(onCounters(QDBusMessage)));
    m_bus.connect(service(), path(), interface(), QStringLiteral("Blocked"), this, SLOT(onBlocked(QDBusMessage)));
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &EngineLink::appeared);
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &EngineLink::vanished);
}

QCoro::Task<QDBusMessage> EngineLink::send(QDBusMessage call, std::chrono::milliseconds timeout)
{
    // The copy shares the same connection and lives in the coroutine frame, so nothing here reads
    // the link after the call is suspended.
    QDBusConnection bus = m_bus;
    co_return co_await bus.asyncCall(call, int(timeout.count()));
}

QCoro::Task<EngineLinkResult> EngineLink::apply(EngineConfig config)
{
    QDBusMessage call = methodCall(QStringLiteral("ApplyWithTables"));
    // The engine's polkit policy lets the active user through without a
    // prompt; anyone else may be asked for a password.
    call.setInteractiveAuthorizationAllowed(true);
    // The tables are opened here, before the message is sent; the argument order, JSON then
    // descriptors, is part of the call's signature.
    call << QString::fromStdString(config.toJson().dump()) << QVariant::fromValue(tableFiles(config.tables));
    co_return resultOf(co_await send(call, m_timeout));
}

QCoro::Task<std::optional<EngineLinkStatus>> EngineLink::status()
{
    // No authorization prompt is allowed for this call, so it gets a short limit of its own
    // instead of m_timeout.
    const QDBusMessage reply = co_await send(methodCall(QStringLiteral("GetStatus")), std::chrono::seconds(5));
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    // value(0) tolerates a reply without arguments, which then ends as nullopt in fromJson.
    co_return EngineLinkStatus::fromJson(reply.arguments().value(0).toString());
}

QCoro::Task<EngineLinkResult> EngineLink::watchBlocked()
{
    QDBusMessage call = methodCall(QStringLiteral("WatchBlocked"));
    call.setInteractiveAuthorizationAllowed(true);
    co_return resultOf(co_await send(call, m_timeout));
}

void EngineLink::onCounters(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 2)
        return;
    emit countersChanged(arguments[0].toULongLong(), arguments[1].toULongLong());
}

void EngineLink::onBlocked(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The type is checked because toString() would also turn a number into a domain.
    if (arguments.size() != 2 || arguments[0].typeId() != QMetaType::QString)
        return;
    QString domain = arguments[0].toString();
    // Drops the root dot of a fully qualified name: "ads.example.com." is reported as
    // "ads.example.com".
    if (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    emit blocked(domain, arguments[1].toBool());
}

} // namespace halyard
