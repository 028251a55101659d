#include "services/system_resolver.h"

#include "platform/signal_wait.h"
#include "services/dns_errors.h"

#include <QHostInfo>
#include <QObject>

#include <optional>

namespace halyard {

QCoro::Task<QStringList> HostInfoResolver::lookup(QString name, std::chrono::milliseconds limit)
{
    SignalWait wait(limit);
    std::optional<QHostInfo> result;
    QObject context; // destroyed first: a late result never reaches dead locals
    const int id = QHostInfo::lookupHost(name, &context, [&](const QHostInfo &info) {
        result = info;
        wait.trigger();
    });
    if (!result && !co_await wait.fired()) {
        QHostInfo::abortHostLookup(id);
        throw DnsTimeout();
    }
    if (!result)
        throw DnsTimeout();
    if (result->error() == QHostInfo::HostNotFound)
        co_return QStringList{};
    if (result->error() != QHostInfo::NoError)
        throw DnsTransportError(result->errorString());
    QStringList addresses;
    for (const auto &address : result->addresses())
        addresses << address.toString();
    co_return addresses;
}

} // namespace halyard
