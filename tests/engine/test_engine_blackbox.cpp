// halyard-engine as a black box on loopback: kdig and raw sockets as its
// clients, a local unbound (DoH and DoT) as its upstream, scripted peers for
// what a resolver should never do.

#include "dns_bytes.h"
#include "engine_process.h"

#include "core/dns_message.h"
#include "forwarder.h"
#include "forwarder_options.h"

#include <QSignalSpy>
#include <QtTest>

using namespace peers;
using namespace halyard;
using namespace halyard::test;

namespace {

QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Sends one datagram from a fresh socket, so that a late reply to an earlier exchange cannot be
// taken for this one. An empty result means that nothing came within ms. The wait runs the event
// loop, so a peer living in this process can answer meanwhile.
std::string udpExchange(quint16 port, const std::string &message, int ms = 3000)
{
    QUdpSocket socket;
    socket.writeDatagram(bytes(message), QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, ms))
        return {};
    return socket.receiveDatagram().data().toStdString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Local ports of the established TCP connections to `port` on this machine
// (/proc/net/tcp and tcp6): the upstream connections a forwarder holds.
QSet<quint16> establishedTo(quint16 port)
{
    QSet<quint16> local;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Fields 1 and 2 are the local and remote ends as hex address and port, field 3 the
            // state. A port written 01BB is 443. The empty line after the last newline has too few
            // fields and is skipped.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "01") // ESTABLISHED
                continue;
            const quint16 remote = quint16(fields[2].split(':').value(1).toUInt(nullptr, 16));
            // On loopback the server's end of the same connection is listed too, with the port on
            // its local side. Matching the remote side alone counts each connection once, by the
            // client's port.
            if (remote == port)
                local.insert(quint16(fields[1].split(':').value(1).toUInt(nullptr, 16)));
        }
    }
    return local;
}

// Global because a Qt message handler is a plain function pointer, so the lambda installed below
// cannot capture a list.
QStringList logged;

// Builds the engine arguments that send the three catalogue hosts to the local unbound. Each host
// adds two arguments, the option and a value that maps the host's port 443 to dohPort on loopback.
QStringList pinCatalogueTo(quint16 dohPort)
{
    QStringList args;
    for (const char *host : {"dns.quad9.net", "cloudflare-dns.com", "dns.google"})
        args << QStringLiteral("--connect-to") << QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(dohPort);
    return args;
}

} // namespace

// Holds one unbound and two engines in front of it, one over DoH and one over DoT, shared by the
// tests that need no special setup. A test that stops its upstream, counts connections or needs
// other options starts its own, so that the shared ones stay as initTestCase left them.
class TestEngineBlackbox : public QObject {
    Q_OBJECT

    Certs m_certs;
    Unbound m_unbound;
    EngineProcess m_doh;
    EngineProcess m_dot;

    QString dohUrl() const { return m_unbound.dohUrl(); }
    QString dotResolver() const { return QStringLiteral("tls://localhost:%1").arg(m_unbound.dotPort()); }

private slots:
    void initTestCase()
    {
        // The order matters: unbound needs the certificates, and the engines need its ports in
        // their configuration. If one step fails, Qt Test runs none of the tests.
        QVERIFY(m_certs.generate());
        QVERIFY(m_unbound.start(m_certs));
        QVERIFY(m_doh.start(engineConfig(dohUrl()), m_certs));
        QVERIFY(m_dot.start(engineConfig(dotResolver()), m_certs));
    }

    void answersAsUnboundDoes_data() { addZoneRows(); }

    void answersAsUnboundDoes()
    {
        QFETCH(QString, name);
        // Unbound's own answer, asked without an engine, is the yardstick; the addresses must
        // match in content and order.
        const auto direct = kdig(m_certs, m_unbound.dohPort(), true, name);
        QVERIFY(direct);
        for (EngineProcess *engine : {&m_doh, &m_dot}) {
            const Dig answer = dig(engine->port(), name);
            QVERIFY2(answer.ran, qPrintable(answer.output));
            QCOMPARE(answer.addresses(), *direct);
            QCOMPARE(answer.status, name.startsWith("nx.") ? QStringLiteral("NXDOMAIN") : QStringLiteral("NOERROR"));
        }
    }

    void cachesAnswersAndComesBackAfterTheUpstreamRestarts()
    {
        Unbound upstream;
        QVERIFY(upstream.start(m_certs));
        EngineProcess engine;
        QVERIFY(engine.start(engineConfig(upstream.dohUrl()), m_certs, {"--upstream-timeout-ms", "500"}));
        QCOMPARE(dig(engine.port(), "a.halyard.test").addresses().size(), 2);
        QCOMPARE(dig(engine.port(), "nx.halyard.test").status, QStringLiteral("NXDOMAIN"));

        upstream.stop();
        // Over one second, so a TTL that began at 60 must read 59 or less.
        QTest::qWait(1100);
        // Both come from the cache now, the positive one with its TTL
        // counted down; a name never asked shows the upstream really is gone.
        const Dig cached = dig(engine.port(), "a.halyard.test");
        QCOMPARE(cached.addresses().size(), 2);
        QVERIFY2(cached.ttls.first() < 60 && cached.ttls.first() >= 55, qPrintable(cached.output));
        QCOMPARE(dig(engine.port(), "nx.halyard.test").status, QStringLiteral("NXDOMAIN"));
        QCOMPARE(dig(engine.port(), "v6.halyard.test", "AAAA").status, QStringLiteral("SERVFAIL"));

        // The engine still holds the old URL, so unbound has to come back on the same port.
        QVERIFY(upstream.restart(m_certs));
        // The upstream rests a little after failing; the engine tries again
        // on its own once that is over.
        QVERIFY(QTest::qWaitFor(
            [&] { return dig(engine.port(), "v6.halyard.test", "AAAA").addresses() == QStringList{"2001:db8::6"}; },
            15000));
        QVERIFY(engine.running());
    }

    // A new network: the connection to the upstream made on the old one is
    // dropped, and the next lookup makes a new one.
    void aNetworkChangeDropsTheUpstreamConnections()
    {
        // establishedTo() counts by port alone, so an unbound of its own keeps the shared engine's
        // connections out of the sets.
        Unbound upstream;
        QVERIFY(upstream.start(m_certs));
        QTemporaryDir dir;
        const QString network = dir.filePath(QStringLiteral("network"));
        QVERIFY(writeFile(network, "home"));
        EngineProcess engine;
        QVERIFY(engine.start(engineConfig(upstream.dohUrl()), m_certs, {"--network-fingerprint-file", network}));
        QCOMPARE(dig(engine.port(), "a.halyard.test").addresses().size(), 2);
        const QSet<quint16> before = establishedTo(upstream.dohPort());
        QVERIFY(!before.isEmpty());

        QTest::qWait(2500); // a check with nothing changed drops nothing
        QCOMPARE(establishedTo(upstream.dohPort()), before);

        // As long as the old text, so the change shows in the content and not in the file's size.
        QVERIFY(writeFile(network, "cafe"));
        // Waits for the old ports to go, not for an empty set, since a new connection may already
        // be open.
        QTRY_VERIFY_WITH_TIMEOUT(!establishedTo(upstream.dohPort()).intersects(before), 6000);
        // A name not asked before, so the cache cannot answer and the lookup needs a connection.
        const Dig fresh = dig(engine.port(), "v6.halyard.test", "AAAA");
        QVERIFY2(fresh.addresses() == QStringList{"2001:db8::6"}, qPrintable(fresh.output));
        const QSet<quint16> after = establishedTo(upstream.dohPort());
        QVERIFY(!after.isEmpty() && !after.intersects(before));
    }

    void truncatesWhatUdpCannotCarry()
    {
        // +ignore stops kdig from repeating the query over TCP, so the cut answer itself is seen.
        // Without EDNS a UDP answer may take 512 bytes, and the four TXT records do not fit.
        const Dig plain = dig(m_doh.port(), "big.halyard.test", "TXT", {"+ignore", "+noedns"});
        QVERIFY2(plain.flags.contains("tc"), qPrintable(plain.output));
        QVERIFY(plain.answers.isEmpty());

        const Dig edns = dig(m_doh.port(), "big.halyard.test", "TXT", {"+ignore", "+bufsize=4096"});
        QVERIFY(!edns.flags.contains("tc"));
        QCOMPARE(edns.answers.size(), 4);

        // And the client's retry over TCP gets it all.
        QCOMPARE(dig(m_dot.port(), "big.halyard.test", "TXT", {"+tcp", "+noedns"}).answers.size(), 4);
    }

    void answersPipelinedTcpQueries()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_dot.port());
        QVERIFY(socket.waitForConnected(3000));
        QByteArray burst;
        const QStringList names{"a.halyard.test", "v6.halyard.test", "dual.halyard.test", "nx.halyard.test"};
        for (int i = 0; i < names.size(); ++i) {
            const std::string query = dnsQuery(names[i], {std::uint16_t(100 + i), 1});
            // DNS over TCP puts a two-byte length before each message, high byte first. The first
            // query has 12 + 16 + 4 = 32 bytes, so it starts with 00 20.
            burst.append(char(query.size() >> 8)).append(char(query.size() & 0xff)).append(bytes(query));
        }
        socket.write(burst); // all at once, before any answer
        QSet<int> ids;
        QByteArray buffer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                buffer += socket.readAll();
                while (buffer.size() >= 2) {
                    const int length = (quint8(buffer[0]) << 8) | quint8(buffer[1]);
                    // TCP keeps no message borders: a partly received answer stays in the buffer
                    // until more bytes arrive.
                    if (buffer.size() < 2 + length)
                        break;
                    const std::string answer = buffer.mid(2, length).toStdString();
                    buffer.remove(0, 2 + length);
                    const int id = read16(answer, 0);
                    // Each answer is to its own question.
                    const auto question = halyard::engine::parseQuery(dnsQuery(names.value(id - 100), {0, 1}));
                    // The question follows the 12-byte header. Its bytes are compared with those
                    // parsed from a query for the same name, so a right ID on another name's
                    // answer does not count.
                    if (answer.compare(12, question.query.questionWire.size(), question.query.questionWire) == 0)
                        ids.insert(id);
                }
                return ids.size() == names.size();
            },
            10000));
    }

    void passesEdnsAndTheDoBitThrough()
    {
        const Dig withDo = dig(m_doh.port(), "dual.halyard.test", "A", {"+dnssec"});
        QVERIFY2(withDo.ednsFlags && withDo.ednsFlags->contains("do"), qPrintable(withDo.output));
        const Dig withoutEdns = dig(m_doh.port(), "dual.halyard.test", "A", {"+noedns"});
        QVERIFY2(!withoutEdns.ednsFlags, qPrintable(withoutEdns.output));
        QCOMPARE(withoutEdns.addresses(), QStringList{"192.0.2.3"});
    }

    void answersMalformedQueriesWithFormErr()
    {
        std::string twoQuestions = dnsQuery("a.halyard.test", {0x5151, 1});
        // Byte 5 is the low half of the question count: the header now claims two, with one
        // present.
        twoQuestions[5] = 2;
        const std::string formErr = udpExchange(m_doh.port(), twoQuestions);
        QCOMPARE(read16(formErr, 0), 0x5151);
        QCOMPARE(rcodeOf(formErr), 1);

        // An EDNS option that runs past its record is not passed on, and an
        // EDNS version we do not speak gets BADVERS (extended RCODE 16).
        std::string badOption = dnsQuery("a.halyard.test", {0x5155, 1, true});
        // The OPT comes last, so the final byte is the low half of its data length. It becomes 8,
        // which the bytes added below fill exactly: 4 of option header and 4 of data. The option
        // itself claims 8 bytes of data and so runs past the record.
        badOption[badOption.size() - 1] = 8;
        badOption += std::string("\x00\x0a\x00\x08\x01\x02\x03\x04", 8);
        QCOMPARE(rcodeOf(udpExchange(m_doh.port(), badOption)), 1);
        std::string version1 = dnsQuery("a.halyard.test", {0x5156, 1, true});
        // Counting back from the end: two bytes of data length, two of flags, then the version.
        version1[version1.size() - 5] = 1;
        const std::string badVers = udpExchange(m_doh.port(), version1);
        QCOMPARE(read16(badVers, 0), 0x5156);
        // 16 is split in two: the low four bits, 0, stay in the header, and the high part, 1, goes
        // in the OPT's extended RCODE, six bytes from the end of an OPT without options.
        QCOMPARE(rcodeOf(badVers), 0);
        QCOMPARE(std::uint8_t(badVers[badVers.size() - 6]), std::uint8_t(1));

        std::string notify = dnsQuery("a.halyard.test", {0x5252, 1});
        // The opcode sits in bits 3 to 6 of this byte, so 0x20 is opcode 4, NOTIFY; the answer
        // expected is RCODE 4, not implemented.
        notify[2] = char(0x20);
        QCOMPARE(rcodeOf(udpExchange(m_doh.port(), notify)), 4);

        // Too short to answer at all, and an answer sent as if a query:
        // nothing comes back, and the next real query is served.
        QVERIFY(udpExchange(m_doh.port(), "\x01\x02\x03", 300).empty());
        std::string answer = dnsQuery("a.halyard.test", {0x5353, 1});
        // Sets the QR bit, which marks a response. Answering responses could set two servers
        // talking to each other without end.
        answer[2] = char(answer[2] | 0x80);
        QVERIFY(udpExchange(m_doh.port(), answer, 300).empty());
        QCOMPARE(rcodeOf(udpExchange(m_doh.port(), dnsQuery("a.halyard.test", {0x5454, 1}))), 0);
    }

    void blocksByRulesAndTables()
    {
        QTemporaryDir dir;
        // The QFile closes when the lambda returns, so the text is written out before an engine
        // opens the file.
        const auto write = [&](const QString &name, const QByteArray &text) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(text);
            return file.fileName();
        };
        EngineConfig config;
        config.dns.mode = DnsMode::custom;
        config.dns.customDohUrl = dohUrl();
        config.failureMode = FailureMode::failClosed;
        // Capitals and a closing dot here, and other spellings in the lookups below: rules must
        // match whatever the form.
        config.domainRules = {DomainRule{"Blocked.Halyard.Test.", RuleAction::block},
                              DomainRule{"*.wild.halyard.test", RuleAction::block},
                              DomainRule{"ok.wild.halyard.test", RuleAction::allow}};
        config.blocklists = {BlockCategory::malware};
        config.tables.emplace("urlhaus_hostfile",
                              write("malware.txt", "# list\n0.0.0.0 evil.halyard.test\nnot a hosts line at all\n"));
        // Its category is off: it blocks nothing.
        config.tables.emplace("stevenblack_unified", write("ads.txt", "0.0.0.0 a.halyard.test\n"));
        EngineProcess engine;
        QVERIFY(engine.start(config.toJson(), m_certs));

        // A blocked name gets the null address of the type asked for. Other types, such as TXT,
        // get NOERROR with no records, so the client does not take the name as missing.
        QCOMPARE(dig(engine.port(), "blocked.halyard.test").addresses(), QStringList{"0.0.0.0"});
        QCOMPARE(dig(engine.port(), "BLOCKED.halyard.test", "AAAA").addresses(), QStringList{"::"});
        const Dig txt = dig(engine.port(), "blocked.halyard.test", "TXT");
        QCOMPARE(txt.status, QStringLiteral("NOERROR"));
        QVERIFY(txt.answers.isEmpty());
        QCOMPARE(dig(engine.port(), "x.y.wild.halyard.test").addresses(), QStringList{"0.0.0.0"});
        // The allowed name and the wildcard's own name go to the upstream,
        // which does not know them.
        QCOMPARE(dig(engine.port(), "ok.wild.halyard.test").status, QStringLiteral("NXDOMAIN"));
        QCOMPARE(dig(engine.port(), "wild.halyard.test").status, QStringLiteral("NXDOMAIN"));
        QCOMPARE(dig(engine.port(), "sub.evil.halyard.test").addresses(), QStringList{"0.0.0.0"});
        QCOMPARE(dig(engine.port(), "a.halyard.test").addresses().size(), 2);
    }

    void countsBlockedLookupsAndSaysWhereLookupsGo()
    {
        // In process, to watch the counters, the events and the state.
        engine::ForwarderOptions options;
        options.listen.push_back({QHostAddress::LocalHost, freeUdpPort()});
        options.anchors = TrustAnchors::fromPemFile(m_certs.path("ca.pem"));
        options.upstreamTimeout = std::chrono::milliseconds(400);
        SilentTcp silent;
        // The first resolver never says a word; the catalogue's, pinned to
        // the local unbound, take over.
        for (const char *host : {"dns.quad9.net", "cloudflare-dns.com", "dns.google"})
            options.connectTo.push_back({host, 443, "127.0.0.1", m_unbound.dohPort()});
        UdpPeer network;
        answerPlainly(network);
        options.linkServers = {QStringLiteral("127.0.0.1:%1").arg(network.port())};
        engine::Forwarder forwarder(options);
        QString error;
        QVERIFY2(forwarder.listen(&error), qPrintable(error));
        QCOMPARE(forwarder.status().state, engine::ForwardingState::idle);
        const quint16 port = options.listen.front().port;
        // Not configured yet: the network's own server answers, as it did
        // before the machine was pointed at the engine.
        QCOMPARE(dig(port, "a.halyard.test").addresses(), QStringList{"198.51.100.7"});
        QCOMPARE(network.received.size(), 1);
        QCOMPARE(forwarder.status().state, engine::ForwardingState::idle);

        EngineConfig config;
        config.dns.mode = DnsMode::custom;
        // Providers put account IDs and tokens in the path and query.
        config.dns.customDohUrl =
            QStringLiteral("https://localhost:%1/dns-query/acct-6021?token=s3cret").arg(silent.serverPort());
        config.dns.fallbackEnabled = false;
        config.failureMode = FailureMode::failClosed;
        config.domainRules = {DomainRule{"tracker.test", RuleAction::block}};
        config.blocklists = {BlockCategory::phishing};
        QTemporaryDir dir;
        QFile table(dir.filePath("phishing.txt"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("phish.test\n");
        table.close();
        config.tables.emplace("phishing_database", table.fileName());
        QSignalSpy blocked(&forwarder, &engine::Forwarder::blocked);
        QSignalSpy counters(&forwarder, &engine::Forwarder::countersChanged);
        logged.clear();
        // Installed before apply(), so that what is logged while the configuration is taken up is
        // checked for the account ID and token too.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        QVERIFY(forwarder.apply(config.toJson()).isEmpty());
        QCOMPARE(forwarder.config(), config.toJson());
        // The status and the log name it by host and port only.
        QCOMPARE(forwarder.status().upstream, QStringLiteral("doh:localhost:%1").arg(silent.serverPort()));

        QCOMPARE(dig(port, "tracker.test").addresses(), QStringList{"0.0.0.0"});
        QCOMPARE(dig(port, "www.phish.test").addresses(), QStringList{"0.0.0.0"});
        QCOMPARE(blocked.size(), 2);
        QCOMPARE(blocked.at(0).at(0).toString(), QStringLiteral("tracker.test"));
        // False for a name blocked by the user's rule, true for one from the phishing table; the
        // two counters below split the same way.
        QCOMPARE(blocked.at(0).at(1).toBool(), false);
        QCOMPARE(blocked.at(1).at(1).toBool(), true);
        // wait() only sees signals that come after it is called. The size check covers a signal
        // that arrived during the lookups.
        QVERIFY(counters.wait(2000) || counters.size() > 0);
        QCOMPARE(forwarder.status().counters.trackersBlocked, 1u);
        QCOMPARE(forwarder.status().counters.threatsBlocked, 1u);

        // Fallback off: the stalled resolver is all there is.
        QCOMPARE(dig(port, "a.halyard.test").status, QStringLiteral("SERVFAIL"));
        QCOMPARE(forwarder.status().state, engine::ForwardingState::failClosed);
        qInstallMessageHandler(previous);
        QVERIFY(!logged.isEmpty());
        for (const QString &line : std::as_const(logged))
            QVERIFY2(!line.contains("s3cret") && !line.contains("acct-6021"), qPrintable(line));
        // Fallback on: it gives way to the next.
        config.dns.fallbackEnabled = true;
        QVERIFY(forwarder.apply(config.toJson()).isEmpty());
        // A name not yet asked, so it needs a resolver. The first one times out and the
        // catalogue's next takes over, under its public name although the connection goes to the
        // local unbound.
        QCOMPARE(dig(port, "dual.halyard.test").addresses(), QStringList{"192.0.2.3"});
        QCOMPARE(forwarder.status().state, engine::ForwardingState::fallback);
        QCOMPARE(forwarder.status().upstream, QStringLiteral("doh:dns.quad9.net:443"));

        // A configuration it cannot use changes nothing.
        nlohmann::ordered_json broken = config.toJson();
        // One bad field in a configuration that was accepted a moment ago, so only the ftp URL can
        // be the cause. apply() returns an error text, and the configuration in use must stay.
        broken["dns"]["doh_url"] = "ftp://nowhere";
        QVERIFY(!forwarder.apply(broken).isEmpty());
        QCOMPARE(forwarder.config(), config.toJson());
    }

    void fallsBackWhenTheFirstResolverStalls()
    {
        SilentTcp silent;
        EngineProcess engine;
        QVERIFY(
            engine.start(engineConfig(QStringLiteral("https://localhost:%1/dns-query").arg(silent.serverPort()), true),
                         m_certs, QStringList{"--upstream-timeout-ms", "400"} + pinCatalogueTo(m_unbound.dohPort())));
        QCOMPARE(dig(engine.port(), "a.halyard.test").addresses(), (QStringList{"192.0.2.1", "192.0.2.2"}));
        QCOMPARE(dig(engine.port(), "v6.halyard.test", "AAAA").addresses(), QStringList{"2001:db8::6"});
    }

    void failsOpenOrClosedWhenEveryResolverFails_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("fail open") << int(FailureMode::failOpen);
        QTest::newRow("fail closed") << int(FailureMode::failClosed);
    }

    void failsOpenOrClosedWhenEveryResolverFails()
    {
        QFETCH(int, mode);
        UdpPeer network;
        answerPlainly(network);
        EngineProcess engine;
        const QString closed = QStringLiteral("https://localhost:%1/dns-query").arg(freePort());
        QVERIFY(engine.start(engineConfig(closed, false, FailureMode(mode)), m_certs,
                             {"--link-dns", QStringLiteral("127.0.0.1:%1").arg(network.port())}));
        const Dig answer = dig(engine.port(), "a.halyard.test");
        if (FailureMode(mode) == FailureMode::failOpen) {
            QCOMPARE(answer.addresses(), QStringList{"198.51.100.7"});
            // Counting the queries at the network's server tells the modes apart: one when failing
            // open, none when failing closed, where a query there would carry the name outside the
            // encrypted path.
            QCOMPARE(network.received.size(), 1);
        } else {
            QCOMPARE(answer.status, QStringLiteral("SERVFAIL"));
            QVERIFY(network.received.isEmpty());
        }
    }

    void boundsHostileUpstreams_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("answers");
        // The well-behaved ones first: they show the fixture is reached.
        QTest::newRow("HTTP/2 answer in pieces") << "raw-multi" << true;
        QTest::newRow("DoT answer in pieces, then garbage") << "dot-pieces" << true;
        // A DNS message has at most 65535 bytes, so a longer body cannot be an answer.
        QTest::newRow("HTTP/2 body past 64 KiB") << "raw-big" << false;
        QTest::newRow("HTTP/2 stalls mid-body") << "raw-stall" << false;
        QTest::newRow("not HTTP/2") << "raw-garbage" << false;
        QTest::newRow("HTTP/2 cut mid-answer") << "raw-cut" << false;
        QTest::newRow("HTTP/2 stream reset") << "raw-reset" << false;
        QTest::newRow("status 403") << "raw-403" << false;
        QTest::newRow("DoT never answers") << "dot-stall" << false;
        // Each byte is progress, so a limit that starts afresh with every byte would not end this
        // one; the limit has to cover the whole exchange.
        QTest::newRow("DoT one byte at a time") << "dot-trickle" << false;
        QTest::newRow("DoT cut in the length") << "dot-short" << false;
    }

    void boundsHostileUpstreams()
    {
        QFETCH(QString, mode);
        QFETCH(bool, answers);
        Fixture fixture;
        QVERIFY(fixture.start(mode, m_certs));
        // The mode's prefix picks the transport, so a new DoT row has to start with "dot-".
        const QString resolver =
            mode.startsWith("dot-") ? QStringLiteral("tls://localhost:%1").arg(fixture.port()) : fixture.url();
        EngineProcess engine;
        QVERIFY(engine.start(engineConfig(resolver), m_certs, {"--upstream-timeout-ms", "600"}));
        const Dig answer = dig(engine.port(), "a.halyard.test");
        if (answers) {
            QCOMPARE(answer.addresses(), (QStringList{"192.0.2.7", "2001:db8::7"}));
        } else {
            // The SERVFAIL has to come from the engine: a lookup left hanging would end in kdig's
            // own timeout, with no status at all.
            QCOMPARE(answer.status, QStringLiteral("SERVFAIL"));
        }
        // Still there, still answering what needs no upstream.
        QVERIFY(engine.running());
        // A header that claims two questions and holds none: FORMERR needs no upstream, so this
        // works even when the upstream hangs.
        QCOMPARE(
            rcodeOf(udpExchange(engine.port(), std::string("\x12\x34\x01\x00\x00\x02\x00\x00\x00\x00\x00\x00", 12))),
            1);
    }
};

QTEST_GUILESS_MAIN(TestEngineBlackbox)
#include "test_engine_blackbox.moc"
