#pragma once

#include "resolved_snapshot.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

class QDBusConnection;

namespace halyard::host {

struct ResolvedReaderOptions {
    QString busAddress; // empty: the system bus
    QString resolvConfPath = QStringLiteral("/etc/resolv.conf");
    std::chrono::milliseconds timeout{3000}; // per bus call
};

// Reads systemd-resolved's global DNS settings over D-Bus, as any user may.
// It never starts resolved: a name nobody owns is reported, not activated.
// Every read ends: a missing bus, a missing service and a service that does
// not answer in time are all states of the snapshot, never errors.
class ResolvedReader {
public:
    explicit ResolvedReader(ResolvedReaderOptions options = {});
    ~ResolvedReader();
    ResolvedReader(const ResolvedReader &) = delete;
    ResolvedReader &operator=(const ResolvedReader &) = delete;

    QCoro::Task<ResolvedSnapshot> read();

private:
    QDBusConnection connection();
    void dropConnection();

    ResolvedReaderOptions m_options;
    QString m_connectionName;
};

} // namespace halyard::host
