#pragma once

#include "models/dns_config.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace halyard {

struct DnsAnswer {
    QStringList addresses;
    qint64 latencyMs = 0;
    QString transport; // "system", "doh" or "dot"
    std::optional<QString> error;

    bool ok() const { return !error && !addresses.isEmpty(); }
};

enum class HijackVerdict { clean, suspicious, hijacked, unknown };

QString hijackVerdictName(HijackVerdict verdict);

struct HijackReport {
    HijackVerdict verdict = HijackVerdict::unknown;
    std::optional<QString> detail;
};

struct ResolverBenchmark {
    DnsProvider provider;
    qint64 latencyMs = -1; // -1 when unreachable
    bool ok = false;
};

} // namespace halyard
