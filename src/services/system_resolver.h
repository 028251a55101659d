#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

namespace halyard {

// The operating system's resolver, behind an interface so the hijack logic
// can be driven by a scripted resolver where the real one cannot be made to
// lie. lookup() returns the address texts in the order given (empty when the
// name does not exist), throws DnsTimeout when `limit` passes and
// DnsTransportError on any other failure.
class SystemResolver {
public:
    virtual ~SystemResolver() = default;
    virtual QCoro::Task<QStringList> lookup(QString name, std::chrono::milliseconds limit) = 0;
};

// QHostInfo: whatever the system is configured with (nsswitch, resolved, ...).
class HostInfoResolver final : public SystemResolver {
public:
    QCoro::Task<QStringList> lookup(QString name, std::chrono::milliseconds limit) override;
};

} // namespace halyard
