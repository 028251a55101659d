#include "services/desktop/system_dns.h"

namespace halyard {
namespace {

// Every operation copies what it needs into its own frame first: a poll may
// still be waiting for its reply when the backend that started it is gone.
QCoro::Task<std::optional<MethodResponse>> call(MessengerLink link, std::chrono::milliseconds timeout, QString method,
                                                CodecValue arguments = {})
{
    return invokeWithin(link, QString::fromLatin1(SystemDns::kChannel), std::move(method), std::move(arguments),
                        timeout);
}

SystemDnsResult failed(const QString &message)
{
    return SystemDnsResult{false, message.isEmpty() ? std::nullopt : std::optional<QString>(message)};
}

QCoro::Task<SystemDnsResult> applyCall(MessengerLink link, std::chrono::milliseconds timeout, CodecMap arguments)
{
    const auto reply = co_await call(link, timeout, QStringLiteral("apply"), CodecValue(std::move(arguments)));
    if (!reply)
        co_return failed(QString::fromLatin1(SystemDns::kNoAnswer));
    if (reply->isNotImplemented())
        co_return failed(QString::fromLatin1(SystemDns::kUnavailable));
    if (reply->isError())
        co_return failed(reply->message);
    co_return SystemDnsResult{true, std::nullopt};
}

QCoro::Task<SystemDnsState> readCall(MessengerLink link, std::chrono::milliseconds timeout)
{
    const auto reply = co_await call(link, timeout, QStringLiteral("status"));
    // No answer, no handler, an error, or a reply not in the shape the host
    // writes: all of them mean the system cannot vouch for the configuration,
    // which the poll treats as "not enabled" rather than failing.
    if (!reply || !reply->isSuccess())
        co_return SystemDnsState{false, std::nullopt};
    const CodecValue *enabled = reply->value.find(QStringLiteral("enabled"));
    if (!enabled)
        co_return SystemDnsState{false, std::nullopt};
    const bool *flag = enabled->get<bool>();
    SystemDnsState state{flag && *flag, std::nullopt};
    if (const CodecValue *guidance = reply->value.find(QStringLiteral("guidance")))
        if (const QString *key = guidance->get<QString>(); key && !key->isEmpty())
            state.guidance = *key;
    if (const CodecValue *switchOff = reply->value.find(QStringLiteral("switchOff")))
        if (const QString *text = switchOff->get<QString>(); text && !text->isEmpty())
            state.switchOff = *text;
    co_return state;
}

QCoro::Task<SystemDnsResult> revertCall(MessengerLink link, std::chrono::milliseconds timeout)
{
    const auto reply = co_await call(link, timeout, QStringLiteral("disable"));
    if (!reply)
        co_return failed(QString::fromLatin1(SystemDns::kNoAnswer));
    if (reply->isError())
        co_return failed(reply->message);
    // Without a host there is no system configuration to switch off.
    co_return SystemDnsResult{true, std::nullopt};
}

QCoro::Task<bool> openSettingsCall(MessengerLink link, std::chrono::milliseconds timeout)
{
    const auto reply = co_await call(link, timeout, QStringLiteral("openSettings"));
    if (!reply || !reply->isSuccess())
        co_return false;
    const bool *opened = reply->value.get<bool>();
    co_return opened &&*opened;
}

} // namespace

QString SystemDns::displayName(const DnsProvider &provider)
{
    return displayName(provider.name);
}

QString SystemDns::displayName(const QString &resolverName)
{
    return QStringLiteral("Halyard Secure DNS (") + resolverName + QLatin1Char(')');
}

QCoro::Task<SystemDnsResult> SystemDns::apply(const DnsProvider &provider) const
{
    CodecList servers;
    for (const QString &address : provider.ipv4)
        servers.emplace_back(address);
    for (const QString &address : provider.ipv6)
        servers.emplace_back(address);
    CodecMap arguments{
        {CodecValue("dohUrl"), CodecValue(provider.dohUrl)},
        {CodecValue("servers"), CodecValue(std::move(servers))},
        {CodecValue("name"), CodecValue(displayName(provider))},
    };
    return applyCall(m_messenger, m_replyTimeout, std::move(arguments));
}

QCoro::Task<SystemDnsResult> SystemDns::applyDot(const QString &host, const QStringList &addresses) const
{
    CodecList servers;
    for (const QString &address : addresses)
        servers.emplace_back(address);
    CodecMap arguments{
        {CodecValue("dotHost"), CodecValue(host)},
        {CodecValue("servers"), CodecValue(std::move(servers))},
        {CodecValue("name"), CodecValue(displayName(host))},
    };
    return applyCall(m_messenger, m_replyTimeout, std::move(arguments));
}

QCoro::Task<SystemDnsResult> SystemDns::applyEngine() const
{
    CodecMap arguments{
        {CodecValue("dohUrl"), CodecValue(QStringLiteral("dns://127.0.0.153"))},
        {CodecValue("servers"), CodecValue(CodecList{})},
        {CodecValue("name"), CodecValue(displayName(QStringLiteral("Halyard engine")))},
        {CodecValue("engine"), CodecValue(true)},
    };
    return applyCall(m_messenger, m_replyTimeout, std::move(arguments));
}

QCoro::Task<SystemDnsState> SystemDns::read() const
{
    return readCall(m_messenger, m_replyTimeout);
}

QCoro::Task<SystemDnsResult> SystemDns::revert() const
{
    return revertCall(m_messenger, m_replyTimeout);
}

QCoro::Task<bool> SystemDns::openSettings() const
{
    return openSettingsCall(m_messenger, m_replyTimeout);
}

} // namespace halyard
