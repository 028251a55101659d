// The exact bytes the UDP probes send, the rules for the replies they accept,
// and the small text and address helpers. The exchanges themselves run
// against real peers in tests/integration/test_probes_loopback.cpp.

#include "services/probes.h"

#include <QtTest>

using namespace halyard;

class TestProbes : public QObject {
    Q_OBJECT

private slots:
    void stunRequestBytes()
    {
        const QByteArray id = Probes::randomBytes(12);
        QCOMPARE(id.size(), 12);
        const QByteArray request = Probes::stunRequest(id);
        QCOMPARE(request.size(), 20);
        // In STUN's header this is the request type, a length of zero because no attributes
        // follow, and the protocol's fixed cookie. The 12 id bytes complete the 20.
        QCOMPARE(request.left(8).toHex(), QByteArray("000100002112a442"));
        QCOMPARE(request.mid(8), id);
    }

    void stunReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        const QByteArray id = QByteArray::fromHex("0102030405060708090a0b0c");
        const QByteArray head = QByteArray::fromHex("010100002112a442");
        QTest::newRow("success, same id") << head + id << true;
        // The header still gives a length of 0 although 8 bytes follow, so acceptance rests on the
        // type, cookie and id, not on the attributes.
        QTest::newRow("success with attributes") << head + id + QByteArray::fromHex("0020000800011234") << true;
        // The id is what ties a reply to the request that was sent, so an otherwise good reply
        // with another id is ignored.
        QTest::newRow("other id") << head + QByteArray(12, '\x07') << false;
        QTest::newRow("error response") << QByteArray::fromHex("011100002112a442") + id << false;
        QTest::newRow("request echoed") << QByteArray::fromHex("000100002112a442") + id << false;
        // One byte short of a full header, so the id cannot be compared whole.
        QTest::newRow("19 bytes") << (head + id).left(19) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void stunReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        // This is the same id as in the rows above; change both together.
        QCOMPARE(Probes::acceptsStunReply(reply, QByteArray::fromHex("0102030405060708090a0b0c")), accepted);
    }

    void quicProbeBytes()
    {
        const QByteArray destination = QByteArray::fromHex("1111111111111111");
        const QByteArray source = QByteArray::fromHex("2222222222222222");
        const QByteArray datagram = Probes::quicProbe(destination, source);
        // QUIC servers discard a client's first datagram if it is under 1200 bytes, hence the
        // padding checked at the end.
        QCOMPARE(datagram.size(), 1200);
        // A long-header byte, a four-byte version and the length of the destination id. The
        // version follows the pattern QUIC reserves for provoking version negotiation, so a server
        // answers without starting a connection.
        QCOMPARE(datagram.left(6).toHex(), QByteArray("c00a0a0a0a08"));
        QCOMPARE(datagram.mid(6, 8), destination);
        QCOMPARE(int(quint8(datagram[14])), 8);
        QCOMPARE(datagram.mid(15, 8), source);
        // The header takes 1 + 4 + 1 + 8 + 1 + 8 = 23 bytes; the rest is zeros.
        QCOMPARE(datagram.mid(23), QByteArray(1200 - 23, '\0'));
    }

    void quicReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("version negotiation") << QByteArray::fromHex("e80000000008aabbccdd") << true;
        // Five bytes hold the first byte and the version, which is the least a reply needs.
        QTest::newRow("any long header, 5 bytes") << QByteArray::fromHex("8000000000") << true;
        QTest::newRow("4 bytes") << QByteArray::fromHex("e8000000") << false;
        // Long enough, but the top bit that marks a long header is clear in 7f.
        QTest::newRow("short header") << QByteArray::fromHex("7f00000000000000") << false;
    }
    void quicReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        QCOMPARE(Probes::acceptsQuicReply(reply), accepted);
    }

    void usableAddresses_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("v4");
        QTest::addColumn<bool>("v6");
        QTest::newRow("loopback and link-local only")
            << QStringList{"127.0.0.1", "::1", "fe80::1", "169.254.3.4"} << false << false;
        // The ::1 beside it does not make IPv6 usable: each family is judged only by its own
        // addresses.
        QTest::newRow("private v4") << QStringList{"::1", "192.168.1.20"} << true << false;
        QTest::newRow("global v6") << QStringList{"fe80::1", "2001:db8::5"} << false << true;
        QTest::newRow("none listed") << QStringList{} << false << false;
    }
    void usableAddresses()
    {
        QFETCH(QStringList, addresses);
        QFETCH(bool, v4);
        QFETCH(bool, v6);
        QList<QHostAddress> list;
        for (const auto &text : addresses)
            list << QHostAddress(text);
        QCOMPARE(Probes::hasUsableAddress(list, QAbstractSocket::IPv4Protocol), v4);
        QCOMPARE(Probes::hasUsableAddress(list, QAbstractSocket::IPv6Protocol), v6);
    }

    void bindForMatchesTheFamily()
    {
        const auto v4 = Probes::bindFor(QHostAddress(QStringLiteral("192.0.2.1")));
        QCOMPARE(v4->localAddress(), QHostAddress(QHostAddress::AnyIPv4));
        // A port other than 0 shows that the socket is already bound, so a caller can send and
        // receive on it at once.
        QVERIFY(v4->localPort() != 0);
        const auto v6 = Probes::bindFor(QHostAddress(QStringLiteral("2001:db8::1")));
        QCOMPARE(v6->localAddress().protocol(), QAbstractSocket::IPv6Protocol);
        QVERIFY(v6->localPort() != 0);
    }
};

QTEST_GUILESS_MAIN(TestProbes)
#include "test_probes.moc"
