#pragma once

#include "models/dns_config.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard {

struct DnsAnswer {
    Q_GADGET
    Q_PROPERTY(bool ok READ ok)
    Q_PROPERTY(QStringList addresses MEMBER addresses)
    Q_PROPERTY(qint64 latencyMs MEMBER latencyMs)
    Q_PROPERTY(QString transport MEMBER transport)
    // Empty without an error.
    Q_PROPERTY(QString error READ errorText)

public:
    QStringList addresses;
    qint64 latencyMs = 0;
    qint64 latencyNs = 0; // the same time unrounded, for measurements finer than a millisecond
    QString transport;    // "system", "doh" or "dot"
    std::optional<QString> error;

    bool ok() const { return !error && !addresses.isEmpty(); }
    QString errorText() const { return error.value_or(QString()); }
};

enum class HijackVerdict { clean, suspicious, hijacked, unknown };

QString hijackVerdictName(HijackVerdict verdict);

struct HijackReport {
    HijackVerdict verdict = HijackVerdict::unknown;
    std::optional<QString> detail;
};

struct ResolverBenchmark {
    Q_GADGET
    Q_PROPERTY(halyard::DnsProvider provider MEMBER provider)
    // The resolver's id and name, for the lists that show only those.
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(qint64 latencyMs MEMBER latencyMs)
    Q_PROPERTY(bool ok MEMBER ok)

public:
    DnsProvider provider;
    qint64 latencyMs = -1; // -1 when unreachable
    bool ok = false;

    QString id() const { return provider.id; }
    QString name() const { return provider.name; }
};

} // namespace halyard
