#pragma once

// halyard-cli diagnose: the app's diagnostics run on a terminal.

#include "services/dns_service.h"

#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace halyard::cli {

// A host (a name or a literal address) and a port.
struct Peer {
    QString host;
    quint16 port = 0;
};

// What `diagnose` was asked for. Anything left empty keeps the product's own
// value, so a plain `diagnose` measures what the app would.
struct DiagnoseRequest {
    std::optional<QSet<QString>> only;
    bool detailed = true; // false: every test but "dot"
    bool json = false;
    bool enrich = false;
    std::optional<QString> endpoint; // the probe service's origin
    std::optional<QString> dohUrl;
    std::optional<QString> dotHost;
    std::optional<quint16> dotPort;
    std::optional<Peer> reach; // reachability and latency
    std::optional<Peer> stun;
    std::optional<Peer> quic;
    TrustAnchors trusted; // --ca-file, on top of the system store
};

// A value from the command line, fit to be echoed in a one-line message.
std::string shownValue(const QString &value);

// Exit status of a finished diagnose run that found no route to the
// internet: its score would read as a clean network, so it is not one.
constexpr int kNothingMeasured = 3;

// The values of the options, checked; each throws UsageError naming `option`.
// A host name or a literal address.
QString parseHost(const QString &option, const QString &value);
// "HOST:PORT", with an IPv6 literal in brackets ("[::1]:443").
Peer parsePeer(const QString &option, const QString &value);
// Comma-separated test ids; an id that names no test is refused, since a typo
// would otherwise quietly run fewer tests than asked for.
QSet<QString> parseTestIds(const QString &value);
// An https:// origin without a path, as the build setting takes it.
QString parseEndpoint(const QString &value);
// An https:// URL with a valid host.
QString parseDohUrl(const QString &option, const QString &value);

// Runs the tests, prints the report, and gives the exit status: 0 once the
// run has finished, whatever it found, except kNothingMeasured when the
// internet could not be reached at all.
QCoro::Task<int> diagnose(DiagnoseRequest request, std::shared_ptr<DnsService> dns);

} // namespace halyard::cli
