// The engine's TCP listener against clients that do not play fair: one that
// pipelines and never reads, one that half-closes, one that takes every slot,
// one that trickles a query now and then. The forwarder runs in this process
// with its limits shortened; the network's own server is a UDP peer here.

#include "dns_bytes.h"
#include "engine_process.h"

#include "forwarder.h"
#include "forwarder_options.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace peers;
using namespace halyard;
using namespace halyard::test;

namespace {

// A client socket from `from` (any 127/8 address is this machine's), made
// non-blocking once connected; -1 when the connection failed.
int connectFrom(const char *from, quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

std::string framed(const std::string &message)
{
    return std::string{char(message.size() >> 8), char(message.size() & 0xff)} + message;
}

// Everything the engine sent until it closed (or `ms` passed), as messages;
// `ended` says whether it closed.
struct Received {
    std::vector<std::string> messages;
    bool ended = false;
};

Received readUntilClosed(int fd, int ms)
{
    Received result;
    std::string buffer;
    (void)QTest::qWaitFor(
        [&] {
            char chunk[4096];
            while (true) {
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0) {
                    buffer.append(chunk, std::size_t(got));
                    continue;
                }
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    result.ended = true;
                break;
            }
            return result.ended;
        },
        ms);
    while (buffer.size() >= 2) {
        const std::size_t length = read16(buffer, 0);
        if (buffer.size() < 2 + length)
            break;
        result.messages.push_back(buffer.substr(2, length));
        buffer.erase(0, 2 + length);
    }
    return result;
}

// Whether the kernel still holds the connection open from our side (no FIN
// and no reset came), read without taking any data.
bool established(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_ESTABLISHED;
}

} // namespace

class TestEngineTcp : public QObject {
    Q_OBJECT

    UdpPeer m_network;
    std::unique_ptr<engine::Forwarder> m_forwarder;
    quint16 m_port = 0;

    // A forwarder with these limits: the network's own servers answer, and
    // "blocked.test" is answered at once.
    void start(const engine::TcpLimits &limits)
    {
        // A port free for UDP may still be taken for TCP by a test running
        // beside this one: a few tries, each on a fresh port.
        QString error;
        bool listening = false;
        for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
            m_forwarder.reset();
            engine::ForwarderOptions options;
            m_port = freeUdpPort();
            options.listen.push_back({QHostAddress::LocalHost, m_port});
            options.linkServers = {QStringLiteral("127.0.0.1:%1").arg(m_network.port())};
            options.tcp = limits;
            m_forwarder = std::make_unique<engine::Forwarder>(options);
            listening = m_forwarder->listen(&error);
        }
        QVERIFY2(listening, qPrintable(error));
        EngineConfig config;
        config.dns.mode = DnsMode::system;
        config.domainRules = {DomainRule{QStringLiteral("blocked.test"), RuleAction::block}};
        QVERIFY(m_forwarder->apply(config.toJson()).isEmpty());
    }

private slots:
    void initTestCase() { answerPlainly(m_network); }
    void cleanup() { m_forwarder.reset(); }

    // Answers known at once, asked for without end and never read: the
    // engine stops reading once a little is waiting for the client, so the
    // client's own writes stall; and once nothing moves, the connection goes.
    void aClientThatNeverReadsIsPacedThenClosed()
    {
        engine::TcpLimits limits;
        limits.idle = std::chrono::milliseconds(700);
        start(limits);
        const int fd = connectFrom("127.0.0.1", m_port, 4096);
        QVERIFY(fd >= 0);
        std::string burst;
        for (int i = 0; i < 256; ++i)
            burst += framed(dnsQuery(QStringLiteral("blocked.test"), {std::uint16_t(i), 1}));

        quint64 taken = 0;
        QElapsedTimer still;
        still.start();
        QElapsedTimer total;
        total.start();
        std::size_t at = 0;
        while (total.elapsed() < 15000 && still.elapsed() < 400) {
            const ssize_t put = ::send(fd, burst.data() + at, burst.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0)
                at = (at + std::size_t(put)) % burst.size();
            QTest::qWait(5);
            if (m_forwarder->status().counters.queries != taken) {
                taken = m_forwarder->status().counters.queries;
                still.restart();
            }
        }
        QVERIFY2(still.elapsed() >= 400, qPrintable(QStringLiteral("still reading after %1 queries").arg(taken)));
        QVERIFY(taken > 0);
        // Nothing moves from here on: within the idle limit, it is gone.
        QVERIFY(established(fd));
        QTRY_VERIFY_WITH_TIMEOUT(!established(fd), 3000);
        ::close(fd);
    }

    // Queries, then the client's FIN: every answer still comes, the one
    // from the network's server too, and then the engine's FIN.
    void aHalfClosedClientGetsItsAnswers()
    {
        start({});
        const int fd = connectFrom("127.0.0.1", m_port);
        QVERIFY(fd >= 0);
        const std::string queries = framed(dnsQuery(QStringLiteral("blocked.test"), {1, 1})) +
                                    framed(dnsQuery(QStringLiteral("a.halyard.test"), {2, 1})) +
                                    framed(dnsQuery(QStringLiteral("blocked.test"), {3, 28}));
        QCOMPARE(::send(fd, queries.data(), queries.size(), MSG_NOSIGNAL), ssize_t(queries.size()));
        ::shutdown(fd, SHUT_WR);
        const Received got = readUntilClosed(fd, 5000);
        ::close(fd);
        QVERIFY(got.ended);
        QSet<int> ids;
        for (const std::string &answer : got.messages) {
            QCOMPARE(rcodeOf(answer), 0);
            ids.insert(read16(answer, 0));
        }
        QCOMPARE(ids, (QSet<int>{1, 2, 3}));
    }

    // Many small queries (30 KiB of them) and then one near the largest, in
    // one write: the large one is read whole however much came before it.
    void aLargeQueryAfterManySmallOnesIsRead()
    {
        start({});
        const int fd = connectFrom("127.0.0.1", m_port);
        QVERIFY(fd >= 0);
        std::string stream;
        for (int i = 0; i < 700; ++i)
            stream += framed(dnsQuery(QStringLiteral("blocked.test"), {std::uint16_t(i), 1, true}));
        std::string large = dnsQuery(QStringLiteral("blocked.test"), {1000, 1, true});
        const std::size_t optionBytes = 65000;
        large[large.size() - 2] = char((optionBytes + 4) >> 8);
        large[large.size() - 1] = char((optionBytes + 4) & 0xff);
        put16(large, 65001);
        put16(large, std::uint16_t(optionBytes));
        large.append(optionBytes, 'x');
        stream += framed(large);
        std::size_t at = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const ssize_t put = ::send(fd, stream.data() + at, stream.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (put > 0)
                    at += std::size_t(put);
                return at == stream.size();
            },
            5000));
        ::shutdown(fd, SHUT_WR);
        const Received got = readUntilClosed(fd, 5000);
        ::close(fd);
        QCOMPARE(got.messages.size(), std::size_t(701));
        QCOMPARE(read16(got.messages.back(), 0), 1000);
    }

    // One address holding every slot: a second address still gets in (the
    // holder's least active connection makes way), the holder's own next
    // one does not; and while the listener is that full, idle connections
    // go sooner.
    void everyClientAddressGetsItsShare()
    {
        engine::TcpLimits limits;
        limits.maxConnections = 8;
        limits.fairShare = 2;
        limits.idle = std::chrono::seconds(60);
        limits.busyIdle = std::chrono::milliseconds(1500);
        start(limits);
        std::vector<int> hog;
        for (int i = 0; i < 8; ++i) {
            hog.push_back(connectFrom("127.0.0.2", m_port));
            QVERIFY(hog.back() >= 0);
            QTest::qWait(20); // accepted in this order, the first the least active
        }
        // Keep all but the first busy, so the first is the one to make way.
        for (std::size_t i = 1; i < hog.size(); ++i) {
            const std::string query = framed(dnsQuery(QStringLiteral("blocked.test"), {std::uint16_t(i), 1}));
            QCOMPARE(::send(hog[i], query.data(), query.size(), MSG_NOSIGNAL), ssize_t(query.size()));
        }
        QTest::qWait(100);

        const int ninth = connectFrom("127.0.0.2", m_port);
        QVERIFY(ninth >= 0); // the kernel accepts; the engine closes it at once
        QVERIFY(readUntilClosed(ninth, 2000).ended);
        ::close(ninth);

        const int other = connectFrom("127.0.0.3", m_port);
        QVERIFY(other >= 0);
        const std::string query = framed(dnsQuery(QStringLiteral("blocked.test"), {77, 1}));
        QCOMPARE(::send(other, query.data(), query.size(), MSG_NOSIGNAL), ssize_t(query.size()));
        std::string answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                char chunk[512];
                const ssize_t got = ::recv(other, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0)
                    answer.append(chunk, std::size_t(got));
                return answer.size() >= 4;
            },
            2000));
        QCOMPARE(read16(answer, 2), 77);
        QTRY_VERIFY_WITH_TIMEOUT(!established(hog.front()), 2000);
        for (std::size_t i = 1; i < hog.size(); ++i)
            QVERIFY(established(hog[i]));

        // Busy: idle for the shorter limit and they are gone, the newcomer too.
        QTRY_VERIFY_WITH_TIMEOUT(!established(other), 4000);
        for (int fd : hog) {
            QVERIFY(!established(fd));
            ::close(fd);
        }
        ::close(other);
    }

    // A query just before each idle limit would keep a connection for ever;
    // its lifetime ends it, after the answer to what it had asked.
    void aTrickleCannotHoldAConnectionForEver()
    {
        engine::TcpLimits limits;
        limits.idle = std::chrono::milliseconds(400);
        limits.lifetime = std::chrono::milliseconds(1200);
        start(limits);
        const int fd = connectFrom("127.0.0.1", m_port);
        QVERIFY(fd >= 0);
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        Received got;
        std::string buffer;
        while (clock.elapsed() < 6000 && !got.ended) {
            const std::string query = framed(dnsQuery(QStringLiteral("blocked.test"), {std::uint16_t(sent), 1}));
            if (::send(fd, query.data(), query.size(), MSG_NOSIGNAL) == ssize_t(query.size()))
                ++sent;
            got = readUntilClosed(fd, 250);
        }
        ::close(fd);
        QVERIFY2(got.ended, "the connection outlived its lifetime");
        QVERIFY2(clock.elapsed() >= 1100 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestEngineTcp)
#include "test_engine_tcp.moc"
