// What the engine sends its upstreams and how it takes their failures, with
// the upstreams in this process where the test can see every byte: a DNS
// over TLS server on the test CA's certificate, and plain DNS servers on UDP.

#include "dns_bytes.h"
#include "engine_process.h"

#include "forwarder.h"
#include "forwarder_options.h"

#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace peers;
using namespace halyard;
using namespace halyard::test;

namespace {

// An answer to `query` (its ID and question) with one A record.
std::string answerWith(const std::string &query, const char address[4])
{
    std::size_t end = 12;
    while (end < query.size() && query[end] != 0)
        end += std::size_t(std::uint8_t(query[end])) + 1;
    end += 5;
    std::string answer = query.substr(0, 2) + std::string("\x81\x80\x00\x01\x00\x01\x00\x00\x00\x00", 10);
    answer += query.substr(12, end - 12);
    answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
    answer.append(address, 4);
    return answer;
}

// The first label of a query's question, in lower case.
QString firstLabel(const std::string &query)
{
    if (query.size() < 13)
        return {};
    return QString::fromLatin1(query.substr(13, std::uint8_t(query[12]))).toLower();
}

// DNS over TLS in this process: notes every message and answers with what
// its script makes of it (nothing: silence).
class DotPeer : public QObject {
public:
    std::function<std::optional<std::string>(const std::string &)> script;
    std::vector<std::string> received;

    bool start(const Certs &certs)
    {
        QFile key(certs.path(QStringLiteral("server.key")));
        if (!key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(certs.path(QStringLiteral("server.pem"))).value(0));
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection())) {
                socket->setParent(this);
                connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QSslSocket *socket)
    {
        std::string &buffer = m_buffers[socket];
        buffer += socket->readAll().toStdString();
        while (buffer.size() >= 2 && buffer.size() >= 2 + std::size_t(read16(buffer, 0))) {
            const std::string message = buffer.substr(2, read16(buffer, 0));
            buffer.erase(0, 2 + message.size());
            received.push_back(message);
            if (const auto answer = script ? script(message) : std::nullopt) {
                const char length[2] = {char(answer->size() >> 8), char(answer->size() & 0xff)};
                socket->write(length, 2);
                socket->write(answer->data(), qint64(answer->size()));
            }
        }
    }

    QSslServer m_server;
    std::map<QSslSocket *, std::string> m_buffers;
};

// Plain DNS on UDP that notes where each query came from.
class PlainPeer : public QObject {
public:
    struct Query {
        std::string message;
        quint16 fromPort = 0;
    };
    std::vector<Query> received;
    // Called for each query with what to send back from the server's port.
    std::function<void(const Query &, QUdpSocket &)> script;

    PlainPeer()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                received.push_back({datagram.data().toStdString(), quint16(datagram.senderPort())});
                if (script)
                    script(received.back(), m_socket);
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

// The options of the OPT record of an upstream query (which closes it), as
// code -> length.
std::map<int, int> optionsOf(const std::string &message)
{
    std::size_t at = 12;
    while (at < message.size() && message[at] != 0)
        at += std::size_t(std::uint8_t(message[at])) + 1;
    at += 5; // the question's end
    std::map<int, int> options;
    if (at + 11 > message.size() || read16(message, at + 1) != 41)
        return options;
    const std::size_t end = at + 11 + read16(message, at + 9);
    for (std::size_t option = at + 11; option + 4 <= end; option += 4 + read16(message, option + 2))
        options[read16(message, option)] = read16(message, option + 2);
    return options;
}

} // namespace

class TestEngineUpstreams : public QObject {
    Q_OBJECT

    Certs m_certs;
    std::unique_ptr<engine::Forwarder> m_forwarder;
    quint16 m_port = 0;

    void start(const QString &resolver, std::chrono::milliseconds timeout, const QStringList &linkServers = {})
    {
        m_forwarder.reset();
        engine::ForwarderOptions options;
        m_port = freeUdpPort();
        options.listen.push_back({QHostAddress::LocalHost, m_port});
        options.anchors = TrustAnchors::fromPemFile(m_certs.path(QStringLiteral("ca.pem")));
        options.upstreamTimeout = timeout;
        options.linkServers = linkServers;
        m_forwarder = std::make_unique<engine::Forwarder>(options);
        QString error;
        QVERIFY2(m_forwarder->listen(&error), qPrintable(error));
        EngineConfig config;
        if (resolver.isEmpty()) {
            config.dns.mode = DnsMode::system;
        } else {
            config.dns.mode = DnsMode::custom;
            config.dns.customDotHost = resolver;
        }
        config.dns.fallbackEnabled = false;
        config.failureMode = FailureMode::failClosed;
        QVERIFY(m_forwarder->apply(config.toJson()).isEmpty());
    }

private slots:
    void initTestCase() { QVERIFY(m_certs.generate()); }
    void cleanup() { m_forwarder.reset(); }

    // What an encrypted upstream receives: every query padded to a multiple
    // of 128 bytes, and the client's subnet gone; a client without EDNS gets
    // its answer without the OPT its query was padded in.
    void encryptedQueriesArePaddedAndKeepNoClientSubnet()
    {
        DotPeer upstream;
        upstream.script = [](const std::string &query) { return answerWith(query, "\xc0\x00\x02\x09"); };
        QVERIFY(upstream.start(m_certs));
        start(QStringLiteral("localhost:%1").arg(upstream.port()), std::chrono::seconds(3));

        const Dig subnet = dig(m_port, "a.halyard.test", "A", {"+subnet=192.0.2.0/24", "+nsid"});
        QCOMPARE(subnet.addresses(), QStringList{"192.0.2.9"});
        const Dig bare = dig(m_port, "a-much-longer-name-than-the-first.halyard.test", "A", {"+noedns"});
        QCOMPARE(bare.addresses(), QStringList{"192.0.2.9"});
        QVERIFY2(!bare.ednsFlags, qPrintable(bare.output));

        QCOMPARE(upstream.received.size(), std::size_t(2));
        for (const std::string &query : upstream.received) {
            const auto options = optionsOf(query);
            qInfo("upstream received %zu bytes, options %s", query.size(),
                  qPrintable(QStringList([&] {
                                 QStringList list;
                                 for (const auto &[code, length] : options)
                                     list << QStringLiteral("%1/%2").arg(code).arg(length);
                                 return list;
                             }())
                                 .join(' ')));
            QCOMPARE(query.size() % 128, std::size_t(0));
            QVERIFY(options.count(12));  // padding
            QVERIFY(!options.count(8));  // no client subnet
            QVERIFY(!options.count(10)); // no client cookie
            QVERIFY(query.find(std::string("\xc0\x00\x02", 3)) == std::string::npos);
        }
        QVERIFY(optionsOf(upstream.received[0]).count(3)); // NSID travels on
    }

    // One query the upstream will not answer, or answers with another
    // question, fails that query alone: the next one is answered.
    void aQuerysFailureIsTheQuerys_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("never answered") << "silent";
        QTest::newRow("answered with another question") << "garbage";
    }

    void aQuerysFailureIsTheQuerys()
    {
        QFETCH(QString, label);
        DotPeer upstream;
        upstream.script = [](const std::string &query) -> std::optional<std::string> {
            if (firstLabel(query) == QLatin1String("silent"))
                return std::nullopt;
            std::string answer = answerWith(query, "\xc0\x00\x02\x09");
            if (firstLabel(query) == QLatin1String("garbage"))
                answer[13] = 'x';
            return answer;
        };
        QVERIFY(upstream.start(m_certs));
        start(QStringLiteral("localhost:%1").arg(upstream.port()), std::chrono::milliseconds(400));
        QCOMPARE(dig(m_port, "first.halyard.test").addresses(), QStringList{"192.0.2.9"});

        QCOMPARE(dig(m_port, label + ".halyard.test").status, QStringLiteral("SERVFAIL"));
        QCOMPARE(dig(m_port, "after.halyard.test").addresses(), QStringList{"192.0.2.9"});
        QCOMPARE(m_forwarder->status().state, engine::ForwardingState::forwarding);
    }

    // Two silent queries in a row, nothing answered between them: the
    // upstream is stalled, and its connection is made again.
    void twoSilentQueriesInARowMeanAStall()
    {
        DotPeer upstream;
        bool silent = true;
        upstream.script = [&](const std::string &query) -> std::optional<std::string> {
            if (silent)
                return std::nullopt;
            return answerWith(query, "\xc0\x00\x02\x09");
        };
        QVERIFY(upstream.start(m_certs));
        start(QStringLiteral("localhost:%1").arg(upstream.port()), std::chrono::milliseconds(300));
        QCOMPARE(dig(m_port, "one.halyard.test").status, QStringLiteral("SERVFAIL"));
        QCOMPARE(dig(m_port, "two.halyard.test").status, QStringLiteral("SERVFAIL"));
        QCOMPARE(m_forwarder->status().state, engine::ForwardingState::failClosed);
        silent = false;
        QTRY_COMPARE_WITH_TIMEOUT(dig(m_port, "three.halyard.test").addresses(), QStringList{"192.0.2.9"}, 5000);
    }

    // RFC 5452: every plain query from a port of its own and with an ID of
    // its own; an answer from anywhere but the server's address and port is
    // not taken, however right its ID.
    void plainQueriesCannotBeForgedCheaply()
    {
        PlainPeer network;
        QUdpSocket forger;
        QVERIFY(forger.bind(QHostAddress::LocalHost, 0));
        network.script = [&](const PlainPeer::Query &query, QUdpSocket &socket) {
            const QByteArray forged = QByteArray::fromStdString(answerWith(query.message, "\x06\x06\x06\x06"));
            forger.writeDatagram(forged, QHostAddress::LocalHost, query.fromPort);
            // A wrong ID from the right port is not the answer either.
            std::string wrongId = answerWith(query.message, "\x06\x06\x06\x07");
            wrongId[0] = char(~wrongId[0]);
            socket.writeDatagram(QByteArray::fromStdString(wrongId), QHostAddress::LocalHost, query.fromPort);
            QTimer::singleShot(30, &socket, [&socket, query] {
                socket.writeDatagram(QByteArray::fromStdString(answerWith(query.message, "\xc6\x33\x64\x07")),
                                     QHostAddress::LocalHost, query.fromPort);
            });
        };
        start({}, std::chrono::seconds(3), {QStringLiteral("127.0.0.1:%1").arg(network.port())});
        for (int i = 0; i < 8; ++i) {
            const Dig answer = dig(m_port, QStringLiteral("n%1.halyard.test").arg(i));
            QCOMPARE(answer.addresses(), QStringList{"198.51.100.7"});
        }
        QSet<quint16> ports;
        QSet<int> ids;
        for (const auto &query : network.received) {
            ports.insert(query.fromPort);
            ids.insert(read16(query.message, 0));
            // Padding hides nothing in plain DNS: none is sent.
            QVERIFY(!optionsOf(query.message).count(12));
        }
        QCOMPARE(network.received.size(), std::size_t(8));
        QVERIFY2(ports.size() >= 6, qPrintable(QString::number(ports.size())));
        QVERIFY2(ids.size() >= 6, qPrintable(QString::number(ids.size())));
    }

    // Queries waiting on a silent upstream are bounded in bytes, not only in
    // number: 64 KiB ones past the bound get SERVFAIL at once instead of
    // waiting (and holding their bytes) for the upstream's limit.
    void pendingQueriesAreBoundedInBytes()
    {
        DotPeer upstream; // reads everything, answers nothing
        QVERIFY(upstream.start(m_certs));
        start(QStringLiteral("localhost:%1").arg(upstream.port()), std::chrono::seconds(20));
        // An option of no known kind travels on: each query costs ~60 KB.
        std::string big = dnsQuery(QStringLiteral("big.halyard.test"), {1, 1, true});
        const std::size_t optionBytes = 60000;
        big[big.size() - 2] = char((optionBytes + 4) >> 8);
        big[big.size() - 1] = char((optionBytes + 4) & 0xff);
        put16(big, 65001);
        put16(big, std::uint16_t(optionBytes));
        big.append(optionBytes, 'x');

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        int servFails = 0;
        for (int c = 0; c < 4; ++c) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, m_port);
            QVERIFY(socket->waitForConnected(3000));
            for (int i = 0; i < 100; ++i) {
                std::string query = big;
                query[0] = char(c);
                query[1] = char(i);
                socket->write(QByteArray::fromStdString(std::string{char(query.size() >> 8), char(query.size())}));
                socket->write(QByteArray::fromStdString(query));
            }
            clients.push_back(std::move(socket));
        }
        std::map<QTcpSocket *, QByteArray> buffers;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &client : clients) {
                    QByteArray &buffer = buffers[client.get()];
                    buffer += client->readAll();
                    while (buffer.size() >= 2 && buffer.size() >= 2 + ((quint8(buffer[0]) << 8) | quint8(buffer[1]))) {
                        const int length = (quint8(buffer[0]) << 8) | quint8(buffer[1]);
                        if (rcodeOf(buffer.mid(2, length).toStdString()) == 2)
                            ++servFails;
                        buffer.remove(0, 2 + length);
                    }
                }
                return servFails >= 100;
            }(),
            8000);
        // Those within the bound are still waiting on the upstream.
        QVERIFY2(servFails < 400, qPrintable(QString::number(servFails)));
        QVERIFY(upstream.received.size() >= 100);
    }
};

QTEST_GUILESS_MAIN(TestEngineUpstreams)
#include "test_engine_upstreams.moc"
