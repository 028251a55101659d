#include "services/dns_service.h"

#include "models/error_text.h"
#include "platform/short_text.h"
#include "platform/signal_wait.h"
#include "services/dns_errors.h"
#include "services/dns_wire.h"
#include "services/doh_client.h"
#include "services/https_url.h"
#include "services/tls_connection.h"
#include "services/tls_stream.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>

namespace halyard {

const QString DnsService::testName = QStringLiteral("one.one.one.one");
const QStringList DnsService::benchmarkNames = {QStringLiteral("one.one.one.one"), QStringLiteral("dns.google"),
                                                QStringLiteral("dns.quad9.net")};

namespace {

DnsAnswer failed(const QString &transport, const QString &error)
{
    DnsAnswer answer;
    answer.transport = transport;
    answer.error = error;
    return answer;
}

void setLatency(DnsAnswer &answer, std::chrono::nanoseconds latency)
{
    answer.latencyNs = latency.count();
    // Whole milliseconds, rounded down, as every latency we show.
    answer.latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(latency).count();
}

DnsAnswer answered(const QString &transport, QStringList addresses, std::chrono::nanoseconds latency)
{
    DnsAnswer answer;
    answer.transport = transport;
    setLatency(answer, latency);
    if (addresses.isEmpty())
        answer.error = QStringLiteral("no answer");
    answer.addresses = std::move(addresses);
    return answer;
}

QString answerError(const std::exception &error)
{
    return shortErrorText(errorText(error));
}

} // namespace

DnsService::DnsService(DnsServiceOptions options)
    : m_options(std::move(options)),
      m_system(m_options.systemResolver ? m_options.systemResolver : std::make_shared<HostInfoResolver>()),
      m_doh(std::make_unique<DohClient>(m_options.extraCaCertificates, m_options.timeLimit))
{}

DnsService::~DnsService() = default;

QCoro::Task<DnsAnswer> DnsService::resolve(DnsSettings settings)
{
    switch (settings.mode) {
    case DnsMode::system: co_return co_await resolveSystem(testName);
    case DnsMode::doh:
    case DnsMode::custom: co_return co_await resolveDoh(testName, settings.effectiveDohUrl());
    case DnsMode::dot: co_return co_await resolveDot(settings.effectiveDotHost());
    }
    co_return failed(QStringLiteral("system"), QStringLiteral("unknown mode"));
}

QCoro::Task<DnsAnswer> DnsService::resolveSystem(QString name)
{
    const QString transport = QStringLiteral("system");
    QElapsedTimer timer;
    timer.start();
    try {
        QStringList addresses = co_await m_system->lookup(name, m_options.timeLimit);
        co_return answered(transport, std::move(addresses), std::chrono::nanoseconds(timer.nsecsElapsed()));
    } catch (const DnsTimeout &) {
        co_return failed(transport, timeoutText());
    } catch (const std::exception &error) {
        co_return failed(transport, answerError(error));
    }
}

QCoro::Task<DnsAnswer> DnsService::resolveDoh(QString name, QString url)
{
    const QString transport = QStringLiteral("doh");
    const auto start = std::chrono::steady_clock::now();
    // One limit for the whole call, connection and handshake included.
    const QDeadlineTimer deadline(m_options.timeLimit);
    try {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!isHttpsUrl(parsed))
            throw DnsTransportError(notHttpsUrlText(url));
        const QByteArray query = DnsWire::encodeQuery(name);
        const DohResponse response = co_await m_doh->post(parsed, query, deadline);
        const auto latency = response.answeredAt - start;
        if (response.status != 200) {
            DnsAnswer answer = failed(transport, QStringLiteral("HTTP %1").arg(response.status));
            setLatency(answer, latency);
            co_return answer;
        }
        co_return answered(transport, DnsWire::parseAnswers(response.body), latency);
    } catch (const DnsTimeout &) {
        co_return failed(transport, timeoutText());
    } catch (const std::exception &error) {
        co_return failed(transport, answerError(error));
    }
}

QCoro::Task<DnsAnswer> DnsService::resolveDot(QString host, quint16 port)
{
    co_return co_await resolveDotName(testName, host, port);
}

QCoro::Task<DnsAnswer> DnsService::resolveDotName(QString name, QString host, quint16 port)
{
    const QString transport = QStringLiteral("dot");
    QElapsedTimer timer;
    timer.start();
    auto socket = std::make_unique<TlsStream>(m_options.extraCaCertificates);
    DnsAnswer answer;
    try {
        const QByteArray query = DnsWire::encodeQuery(name);
        // The handshake is bounded like every other wait: a host that swallows
        // SYNs would otherwise hold the caller for the kernel's minutes.
        co_await socket->connectTo(host, port, QDeadlineTimer(m_options.timeLimit));
        // Silence is limited per read; a peer that trickles one byte at a time
        // just inside that limit is cut off by this cap on the whole read.
        const QDeadlineTimer readDeadline(2 * m_options.timeLimit);

        QByteArray frame;
        frame.append(char((query.size() >> 8) & 0xff));
        frame.append(char(query.size() & 0xff));
        frame.append(query);
        socket->write(frame);

        // RFC 7858 framing: two length bytes, then that many bytes of message,
        // possibly split across any number of reads. We never buffer more than
        // one framed message; bytes after it are left unread.
        QByteArray buffer;
        qsizetype announced = -1;
        while (true) {
            if (buffer.size() >= 2) {
                announced = (qsizetype(quint8(buffer[0])) << 8) | quint8(buffer[1]);
                if (buffer.size() - 2 >= announced)
                    break;
            }
            if (socket->bytesAvailable() > 0) {
                const qsizetype want = announced < 0 ? 2 - buffer.size() : 2 + announced - buffer.size();
                buffer += socket->read(want);
                continue;
            }
            if (!socket->isConnected())
                break; // peer closed
            if (readDeadline.hasExpired())
                throw DnsTimeout();
            acknowledgeAtOnce(socket->tcp());
            SignalWait wait(stepLimit(m_options.timeLimit, readDeadline));
            wait.on(socket.get(), &QIODevice::readyRead).on(socket.get(), &TlsStream::disconnected);
            if (!co_await wait.fired())
                throw DnsTimeout();
        }

        if (buffer.size() > 2) {
            answer = answered(transport, DnsWire::parseAnswers(buffer.mid(2)),
                              std::chrono::nanoseconds(timer.nsecsElapsed()));
        } else {
            answer = failed(transport, QStringLiteral("short response"));
        }
    } catch (const DnsTimeout &) {
        answer = failed(transport, timeoutText());
    } catch (const std::exception &error) {
        answer = failed(transport, answerError(error));
    }
    co_await socket->shutdown();
    co_return answer;
}

QCoro::Task<HijackReport> DnsService::detectHijack(DnsSettings settings)
{
    const DnsAnswer system = co_await resolveSystem(testName);
    const DnsAnswer encrypted = co_await resolveDoh(testName, settings.effectiveDohUrl());
    if (encrypted.error || encrypted.addresses.isEmpty()) {
        co_return HijackReport{HijackVerdict::unknown, std::nullopt};
    }
    if (system.error || system.addresses.isEmpty()) {
        co_return HijackReport{HijackVerdict::suspicious, QStringLiteral("system resolver failed")};
    }
    // RFC 6761 reserves .invalid as never existing: any address is a lie.
    const QString probe = QStringLiteral("halyard-probe-%1.invalid").arg(QDateTime::currentMSecsSinceEpoch());
    const DnsAnswer probed = co_await resolveSystem(probe);
    if (probed.ok()) {
        co_return HijackReport{HijackVerdict::hijacked, QStringLiteral("NXDOMAIN redirected")};
    }
    const bool shared = std::any_of(system.addresses.cbegin(), system.addresses.cend(),
                                    [&](const QString &address) { return encrypted.addresses.contains(address); });
    if (!shared) {
        co_return HijackReport{HijackVerdict::suspicious, QStringLiteral("answers differ from encrypted resolver")};
    }
    co_return HijackReport{HijackVerdict::clean, std::nullopt};
}

QCoro::Task<std::vector<ResolverBenchmark>> DnsService::benchmarkResolvers(std::vector<DnsProvider> resolvers,
                                                                           Progress progress)
{
    std::vector<ResolverBenchmark> results;
    const int total = int(resolvers.size()) * int(benchmarkNames.size());
    int done = 0;
    for (const auto &provider : resolvers) {
        std::vector<qint64> latencies;
        for (const auto &name : benchmarkNames) {
            const DnsAnswer answer = co_await resolveDoh(name, provider.dohUrl);
            // Under a millisecond means nothing was measured (a cached or failed
            // path); it would make a resolver look impossibly fast.
            if (!answer.error && answer.latencyMs > 0)
                latencies.push_back(answer.latencyMs);
            ++done;
            if (progress)
                progress(done, total);
        }
        if (latencies.empty()) {
            results.push_back(ResolverBenchmark{provider, -1, false});
        } else {
            std::sort(latencies.begin(), latencies.end());
            results.push_back(ResolverBenchmark{provider, latencies[latencies.size() / 2], true});
        }
    }
    std::stable_sort(results.begin(), results.end(), [](const ResolverBenchmark &a, const ResolverBenchmark &b) {
        if (a.ok != b.ok)
            return a.ok;
        return a.latencyMs < b.latencyMs;
    });
    co_return results;
}

} // namespace halyard
