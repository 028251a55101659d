// The probes against real peers on loopback: coturn (STUN), caddy (QUIC),
// unbound's DoT port (a TLS server), the node probe fixture (HTTPS and
// WebSocket), and local sockets that swallow everything, for the limits.

#include "peers.h"

#include "services/probes.h"
#include "support/await.h"
#include "support/loopback_peers.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;

using halyard::test::FullBacklog;
using halyard::test::SilentTcp;
using halyard::test::UdpPeer;

namespace {

// Short limits so the silent peers run every probe out of time quickly.
constexpr auto kShort = 400ms;
// Qt's coarse timers may fire up to 5 % early.
constexpr qint64 kAtLeast = kShort.count() * 95 / 100 - 1;

// Sets all eight limits named here to kShort (400 ms), so whichever stage a silent peer stalls,
// the row ends quickly. A field of ProbeLimits left out of this list keeps its default.
ProbeLimits shortLimits()
{
    ProbeLimits limits;
    limits.lookup = limits.reply = limits.tlsConnect = limits.wsConnect = limits.wsFirstMessage = limits.httpsGet =
        limits.httpsBody = limits.tcpConnect = kShort;
    return limits;
}

// Builds the 20-byte answer to a STUN request: 8 fixed bytes, then the request's own 12-byte
// transaction ID from offset 8. A nonzero idByte overwrites that ID, giving a reply that is well
// formed but belongs to no request sent.
QByteArray stunSuccess(const QByteArray &request, char idByte = 0)
{
    QByteArray reply = QByteArray::fromHex("010100002112a442") + request.mid(8, 12);
    // Zero means "keep the request's ID", so an ID of twelve zero bytes cannot be asked for.
    if (idByte)
        reply.replace(8, 12, QByteArray(12, idByte));
    return reply;
}

} // namespace

// The external peers start once and are shared by all slots. Peers whose behaviour a row chooses
// (UdpPeer, SilentTcp, FullBacklog) are locals of the test function, so each row gets fresh ones.
class TestProbesLoopback : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    // Members are destroyed in reverse order, so m_certs, declared first, outlives the peers that
    // were started with it.
    peers::Coturn m_coturn;
    peers::Caddy m_caddy;
    peers::Unbound m_unbound;
    peers::ProbeFixture m_fixture;

    // Reads the ports of running peers, so call it only after initTestCase() has started them.
    // Without an argument the probes keep their default limits; tests with a silent peer pass
    // shortLimits(), and some then redirect single ports to a local peer.
    ProbeOptions options(ProbeLimits limits = {})
    {
        ProbeOptions options;
        options.stunHost = options.quicHost = QStringLiteral("127.0.0.1");
        options.stunPort = m_coturn.port();
        options.quicPort = m_caddy.port();
        // The peers' certificates come from the test CA, which the system store does not vouch
        // for. The untrusted row of tlsHandshake() empties this list again.
        options.extraCaCertificates = m_certs.ca();
        options.limits = limits;
        return options;
    }

private slots:
    // The certificates must exist before the peers that take them are started. A failed QVERIFY
    // here makes Qt Test skip the test functions, so they can rely on every peer being up.
    void initTestCase()
    {
        QVERIFY(m_certs.generate());
        QVERIFY(m_coturn.start());
        QVERIFY(m_caddy.start(m_certs));
        QVERIFY(m_unbound.start(m_certs));
        QVERIFY(m_fixture.start(m_certs));
    }

    // Runs with the default limits, since a real server answers here and short ones could fail on
    // a busy machine.
    void stunAgainstCoturn()
    {
        Probes probes(options());
        const auto outcome = test::await(probes.stunBinding());
        QCOMPARE(outcome.error, std::nullopt);
        QVERIFY(outcome.ok);
        QVERIFY(outcome.latencyMs < 6000);
    }

    void quicAgainstCaddy()
    {
        Probes probes(options());
        const auto outcome = test::await(probes.quicVersionProbe());
        QCOMPARE(outcome.error, std::nullopt);
        QVERIFY(outcome.ok);
    }

    // Replies the probe must ignore come first; only a proper one ends the
    // wait, and without one the wait runs out with "no response".
    void udpRepliesInTurn_data()
    {
        QTest::addColumn<bool>("quic");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ok");
        // 0 drop all, 1 ignorable replies only, 2 ignorable replies then a good one
        QTest::newRow("stun, peer drops") << false << 0 << false;
        // The three ignorable replies each break a different rule, so a probe that skips any one
        // of the checks ends its wait too early and fails the row.
        QTest::newRow("stun, other id / short / error response") << false << 1 << false;
        QTest::newRow("stun, good reply after ignored ones") << false << 2 << true;
        QTest::newRow("quic, peer drops") << true << 0 << false;
        QTest::newRow("quic, 4 bytes / short header") << true << 1 << false;
        QTest::newRow("quic, long header after ignored ones") << true << 2 << true;
    }
    // Both UDP probes run through the same steps: a scripted peer answers the one request
    // according to `mode`, and the outcome, the datagrams received and the time spent are then
    // compared.
    void udpRepliesInTurn()
    {
        QFETCH(bool, quic);
        QFETCH(int, mode);
        QFETCH(bool, ok);
        UdpPeer peer;
        // The lambda holds quic and mode by reference, which is sound because both are declared
        // before peer and so outlive it. Both return statements must yield the same type, hence
        // the empty list rather than {}.
        peer.script = [&](const QByteArray &request) {
            QList<QByteArray> replies;
            if (mode == 0)
                return replies;
            // For QUIC: four bytes with the long-header bit set but nothing more, then eight bytes
            // with that bit clear. For STUN: a foreign ID, a correct reply cut to 19 of its 20
            // bytes, and a full-length reply with the right ID but an error type.
            if (quic)
                replies << QByteArray::fromHex("e8000000") << QByteArray::fromHex("4000000000000000");
            else
                replies << stunSuccess(request, 0x33) << stunSuccess(request).left(19)
                        << QByteArray::fromHex("011100002112a442") + request.mid(8, 12);
            // The good reply goes last, so it is only seen by a probe that kept listening after
            // the bad ones.
            if (mode == 2)
                replies << (quic ? QByteArray::fromHex("e80000000008") : stunSuccess(request));
            return replies;
        };
        ProbeOptions probeOptions = options(shortLimits());
        // Both ports lead to the same peer, as a row runs only one of the two probes.
        probeOptions.stunPort = probeOptions.quicPort = peer.port();
        Probes probes(probeOptions);
        QElapsedTimer clock;
        clock.start();
        const auto outcome = test::await(quic ? probes.quicVersionProbe() : probes.stunBinding());
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(peer.received.size(), 1); // sent once, never retransmitted
        // 20 bytes is a bare STUN header without attributes. QUIC servers may ignore a first
        // datagram under 1200 bytes, so a smaller probe could look blocked where it is not.
        QCOMPARE(peer.received[0].size(), quic ? 1200 : 20);
        if (ok) {
            QCOMPARE(outcome.error, std::nullopt);
        } else {
            QCOMPARE(outcome.error, std::optional<QString>(QStringLiteral("no response")));
            // With 400 ms limits the bound is 400 * 95 / 100 - 1 = 379 ms. In the
            // ignorable-replies rows this also shows that a bad reply did not cut the wait short.
            QVERIFY(clock.elapsed() >= kAtLeast);
            // The latency covers the whole wait, also when nothing came.
            QVERIFY(outcome.latencyMs >= kAtLeast);
        }
    }

    void tlsHandshake_data()
    {
        QTest::addColumn<int>("peer");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error");
        // peer: 0 unbound's TLS port, 1 silent TCP, 2 closed port
        QTest::newRow("trusted") << 0 << true << QString();
        // The error column is a fragment looked for regardless of case, not the full text; an
        // empty one means the handshake must succeed.
        QTest::newRow("untrusted certificate") << 0 << false << "certificate";
        QTest::newRow("silent peer") << 1 << true << "timeout";
        QTest::newRow("closed port") << 2 << true << "refused";
    }
    void tlsHandshake()
    {
        QFETCH(int, peer);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        SilentTcp silent;
        // The closed-port row relies on nothing listening on the free port by the time the probe
        // connects.
        const quint16 port = peer == 0 ? m_unbound.dotPort() : peer == 1 ? silent.serverPort() : peers::freePort();
        ProbeOptions probeOptions = options(shortLimits());
        // With no extra CA only the system store is left, and the chain unbound sends leads to no
        // issuer in it.
        if (!trusted)
            probeOptions.extraCaCertificates = {};
        Probes probes(probeOptions);
        const auto outcome = test::await(probes.tlsHandshake(QStringLiteral("localhost"), port));
        if (error.isEmpty()) {
            QCOMPARE(outcome.error, std::nullopt);
        } else {
            QVERIFY(outcome.error);
            QVERIFY2(outcome.error->contains(error, Qt::CaseInsensitive), qPrintable(*outcome.error));
            QVERIFY(outcome.error->size() <= 80);
            // A failed handshake reports no latency, unlike the UDP probes, which report the whole
            // wait.
            QCOMPARE(outcome.latencyMs, 0);
        }
    }

    void websocket_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error"); // a marker the error must carry
        QTest::newRow("first message with the handshake") << "/probe/ws" << true << QString();
        QTest::newRow("upgrade answered 404") << "/ws-404" << false << "404";
        QTest::newRow("upgrade answered 200") << "/ws-200" << false << "not upgraded";
        // Here the upgrade itself succeeds: the probe is not ok until a first message arrives. The
        // silent TCP row stalls earlier, before TLS is up, yet must read "timeout" as well.
        QTest::newRow("silent after upgrade") << "/ws-silent" << false << "timeout";
        QTest::newRow("closed before a message") << "/ws-close" << false << "closed";
        QTest::newRow("refused") << "refused" << false << "refused";
        QTest::newRow("silent TCP") << "silent" << false << "timeout";
    }
    void websocket()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        SilentTcp silent;
        QString url = QStringLiteral("wss://localhost:%1%2").arg(m_fixture.port()).arg(path);
        // "refused" and "silent" have no leading slash because they are not fixture paths: they
        // replace the whole URL with one for another port.
        if (path == "refused")
            url = QStringLiteral("wss://localhost:%1/probe/ws").arg(peers::freePort());
        else if (path == "silent")
            url = QStringLiteral("wss://localhost:%1/probe/ws").arg(silent.serverPort());
        Probes probes(options(shortLimits()));
        const auto outcome = test::await(probes.websocket(url));
        QCOMPARE(outcome.ok, ok);
        if (ok) {
            QCOMPARE(outcome.error, std::nullopt);
        } else {
            QVERIFY(outcome.error);
            QVERIFY2(outcome.error->contains(error, Qt::CaseInsensitive), qPrintable(*outcome.error));
            QCOMPARE(outcome.latencyMs, 0);
        }
    }

    void httpsGet_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("status"); // 0: none
        QTest::addColumn<QString>("error");
        QTest::newRow("204") << "/probe/generate_204" << false << 204 << QString();
        QTest::newRow("302 not followed") << "/redirect" << false << 302 << QString();
        QTest::newRow("302 followed") << "/redirect" << true << 200 << QString();
        // Any complete answer counts as success for httpsGet(), whatever its status. httpsBody()
        // is stricter: the same path gives it no text.
        QTest::newRow("503 is an answer") << "/unavailable" << true << 503 << QString();
        QTest::newRow("headers never come") << "/stall-headers" << true << 0 << "timeout";
        // The probe waits for the whole body, so headers that arrived in time do not make this a
        // success.
        QTest::newRow("body stops") << "/stall-body" << true << 0 << "timeout";
        // Every byte in time, the whole never: the body has a limit of its own.
        QTest::newRow("body trickles") << "/trickle" << true << 0 << "timeout";
        QTest::newRow("silent TCP") << "silent" << true << 0 << "timeout";
        QTest::newRow("refused") << "refused" << true << 0 << "refused";
        // Cut off at its bound, long before the limit.
        QTest::newRow("head never ends") << "/endless-head" << true << 0 << "head over 16384 bytes";
        QTest::newRow("redirect from https to http") << "/redirect-insecure" << true << 0 << "insecure redirect";
    }
    void httpsGet()
    {
        QFETCH(QString, path);
        QFETCH(bool, follow);
        QFETCH(int, status);
        QFETCH(QString, error);
        SilentTcp silent;
        QString url = m_fixture.url(path);
        if (path == "refused")
            url = QStringLiteral("https://localhost:%1/").arg(peers::freePort());
        else if (path == "silent")
            url = QStringLiteral("https://localhost:%1/").arg(silent.serverPort());
        Probes probes(options(shortLimits()));
        const auto outcome = test::await(probes.httpsGet(url, follow));
        // An empty error column selects the success checks. In the other rows the status column's
        // 0 is never compared; the outcome must hold no status at all, even where the peer had
        // begun to answer.
        if (error.isEmpty()) {
            QCOMPARE(outcome.error, std::nullopt);
            QCOMPARE(outcome.status, std::optional<int>(status));
        } else {
            QVERIFY(outcome.error);
            QVERIFY2(outcome.error->contains(error, Qt::CaseInsensitive), qPrintable(*outcome.error));
            QCOMPARE(outcome.status, std::nullopt);
            QCOMPARE(outcome.latencyMs, 0);
        }
    }

    void httpsSendsTheUserAgent()
    {
        Probes probes(options());
        const auto outcome = test::await(probes.httpsGet(m_fixture.url("/probe/reachability?ua")));
        QCOMPARE(outcome.error, std::nullopt);
        // The query string sets this request apart from those of the other tests. The fixture is a
        // separate process, so its line may come after the probe has finished, hence the wait.
        QVERIFY(m_fixture.waitForLine("REQUEST /probe/reachability?ua Halyard/1.0", 2000).size() > 0);
    }

    void httpsBody_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("some");
        QTest::addColumn<QString>("body");
        QTest::newRow("json") << "/probe/where" << true << R"({"country":"TR"})";
        // The bytes e9 and ff are not valid UTF-8 here, so decoding as UTF-8 would lose them;
        // Latin-1 maps each byte to one character.
        QTest::newRow("bytes kept as Latin-1") << "/latin1" << true << QString::fromLatin1("loc=\xe9\xff");
        QTest::newRow("redirect followed") << "/redirect" << true << "ok";
        QTest::newRow("404") << "/missing" << false << QString();
        QTest::newRow("503") << "/unavailable" << false << QString();
        QTest::newRow("body stops") << "/stall-body" << false << QString();
        QTest::newRow("body trickles") << "/trickle" << false << QString();
        QTest::newRow("headers never come") << "/stall-headers" << false << QString();
    }
    // httpsBody() gives no reason for a failure, so error statuses and timeouts all look alike
    // here: an empty optional.
    void httpsBody()
    {
        QFETCH(QString, path);
        QFETCH(bool, some);
        QFETCH(QString, body);
        Probes probes(options(shortLimits()));
        const auto text = test::await(probes.httpsBody(m_fixture.url(path)));
        QCOMPARE(bool(text), some);
        if (some)
            QCOMPARE(*text, body);
    }

    // Ten pieces of 1024 bytes: reading stops after the fifth, the first to
    // pass 4096 characters.
    void httpsBodyStopsPastTheCap()
    {
        Probes probes(options());
        const auto text = test::await(probes.httpsBody(m_fixture.url("/chunks")));
        QVERIFY(text);
        // Four pieces make exactly 4096 characters, which is not yet past the cap, so a fifth is
        // read and kept whole: 5 * 1024 = 5120. The text is not trimmed back to 4096.
        QCOMPARE(text->size(), 5120);
        QCOMPARE(text->right(1), QStringLiteral("e"));
    }

    void tcpConnect_data()
    {
        QTest::addColumn<int>("peer");
        QTest::addColumn<bool>("some");
        // 0 listening, 1 closed port, 2 connection attempts dropped
        QTest::newRow("listening") << 0 << true;
        QTest::newRow("closed") << 1 << false;
        QTest::newRow("dropped") << 2 << false;
    }
    // The host is the probe's argument but the port comes from the options, so each row picks its
    // peer through tcpPort.
    void tcpConnect()
    {
        QFETCH(int, peer);
        QFETCH(bool, some);
        SilentTcp listening;
        FullBacklog dropping;
        // Checked in every row, so a backlog that could not be set up fails the test instead of
        // passing for a dropped connection.
        QVERIFY(dropping.port() != 0);
        ProbeOptions probeOptions = options(shortLimits());
        probeOptions.tcpPort = peer == 0 ? listening.serverPort() : peer == 1 ? peers::freePort() : dropping.port();
        Probes probes(probeOptions);
        QElapsedTimer clock;
        clock.start();
        const auto ms = test::await(probes.tcpConnectMs(QStringLiteral("127.0.0.1")));
        QCOMPARE(bool(ms), some);
        // A closed port and a dropped attempt both yield an empty optional; only the elapsed time
        // shows that the dropped one ran to its limit and was not refused at once.
        if (peer == 2)
            QVERIFY(clock.elapsed() >= kAtLeast);
    }
};

// The guiless main creates a QCoreApplication, which gives the sockets and timers their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestProbesLoopback)
#include "test_probes_loopback.moc"
