#include "services/dns_wire.h"

#include <QtTest>

using halyard::DnsFormatError;
using halyard::DnsWire;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Header with the given counts; the ID, flags and other counts are garbage on
// purpose: the reader must not look at them.
QByteArray header(quint16 qd, quint16 an)
{
    QByteArray h = hex("beef8183"); // NXDOMAIN + TC set, any ID
    h.append(char(qd >> 8)).append(char(qd & 0xff));
    h.append(char(an >> 8)).append(char(an & 0xff));
    h.append(hex("00070009"));
    return h;
}

const QByteArray kQuestion = hex("076578616d706c6503636f6d00") + hex("00010001");
QByteArray aRecord(const char *rdataHex, const char *nameHex = "c00c")
{
    QByteArray r = hex(nameHex) + hex("00010001") + hex("0000012c");
    const QByteArray rdata = hex(rdataHex);
    r.append(char(rdata.size() >> 8)).append(char(rdata.size() & 0xff));
    return r + rdata;
}
QByteArray aaaaRecord(const char *rdataHex)
{
    return hex("c00c001c00010000012c0010") + hex(rdataHex);
}
QByteArray cnameRecord()
{
    const QByteArray target = hex("03777777c00c");
    return hex("c00c000500010000012c00") + QByteArray(1, char(target.size())) + target;
}

} // namespace

class TestDnsWire : public QObject {
    Q_OBJECT

private slots:
    void encodesFixedQueryShape()
    {
        const QByteArray query = DnsWire::encodeQuery(QStringLiteral("www.example.com"));
        QCOMPARE(query.left(12), hex("123401000001000000000000"));
        QCOMPARE(query.mid(12), hex("03777777076578616d706c6503636f6d00") + hex("00010001"));
        QCOMPARE(DnsWire::encodeQuery(QStringLiteral("a.b")).left(2), hex("1234"));
    }

    void emptyLabelsAreSkipped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("trailing dot") << QStringLiteral("example.com.");
        QTest::newRow("leading dot") << QStringLiteral(".example.com");
        QTest::newRow("double dot") << QStringLiteral("example..com");
    }
    void emptyLabelsAreSkipped()
    {
        QFETCH(QString, name);
        QCOMPARE(DnsWire::encodeQuery(name), DnsWire::encodeQuery(QStringLiteral("example.com")));
    }

    void labelLimitCountsUtf8Bytes()
    {
        const QString ok63(63, QLatin1Char('a'));
        QCOMPARE(DnsWire::encodeQuery(ok63 + QStringLiteral(".com")).at(12), char(63));
        // 32 two-byte characters: 32 characters, 64 bytes.
        const QString wide(32, QChar(0x00e9));
        for (const QString &name : {QString(64, QLatin1Char('a')), wide}) {
            try {
                DnsWire::encodeQuery(name + QStringLiteral(".com"));
                QFAIL("a 64-byte label was accepted");
            } catch (const DnsFormatError &error) {
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("DNS label longer than 63 bytes"));
            }
        }
    }

    void skipName_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");
        QTest::newRow("labels") << hex("0161016200ff") << 0 << 5;
        QTest::newRow("root") << hex("00") << 0 << 1;
        QTest::newRow("pointer ends name") << hex("0161c00c") << 0 << 4;
        QTest::newRow("pointer cut") << hex("0161c0") << 0 << -1;
        QTest::newRow("runs past end") << hex("0561") << 0 << -1;
        QTest::newRow("offset past end") << hex("00") << 1 << -1;
        QTest::newRow("negative offset") << hex("00") << -1 << -1;
        // 129 one-byte labels then the terminator is over the step bound.
        QTest::newRow("too many labels") << QByteArray(129 * 2, '\1') + hex("00") << 0 << -1;
        QTest::newRow("128 labels ok") << QByteArray(128 * 2, '\1') + hex("00") << 0 << 257;
    }
    void skipName()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, offset);
        QFETCH(int, expected);
        QCOMPARE(DnsWire::skipName(message, offset), expected);
    }

    void formatsIpv6WithoutShortening()
    {
        QCOMPARE(DnsWire::formatIpv6(hex("262000fe0000000000000000000000fe")), QStringLiteral("2620:fe:0:0:0:0:0:fe"));
        QCOMPARE(DnsWire::formatIpv6(hex("20010DB8000000000000000000ABCDEF")),
                 QStringLiteral("2001:db8:0:0:0:0:ab:cdef"));
    }

    void parseAnswers_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("11 bytes") << header(0, 0).left(11) << QStringList{};
        QTest::newRow("header only") << header(0, 0) << QStringList{};
        QTest::newRow("nxdomain no answers") << header(1, 0) + kQuestion << QStringList{};
        QTest::newRow("a and aaaa in order")
            << header(1, 2) + kQuestion + aRecord("09090909") + aaaaRecord("262000fe0000000000000000000000fe")
            << QStringList{"9.9.9.9", "2620:fe:0:0:0:0:0:fe"};
        QTest::newRow("cname then a") << header(1, 2) + kQuestion + cnameRecord() + aRecord("c0000201")
                                      << QStringList{"192.0.2.1"};
        QTest::newRow("uncompressed answer name")
            << header(1, 1) + kQuestion + aRecord("0a000001", "076578616d706c6503636f6d00") << QStringList{"10.0.0.1"};
        QTest::newRow("a with odd rdlength adds nothing")
            << header(1, 2) + kQuestion + aRecord("0102030405") + aRecord("01020304") << QStringList{"1.2.3.4"};
        QTest::newRow("question runs past end")
            << header(1, 1) + hex("07657861") + aRecord("01020304") << QStringList{};
        QTest::newRow("question type cut") << header(1, 0) + kQuestion.left(kQuestion.size() - 1) << QStringList{};
        const QByteArray three =
            header(1, 3) + kQuestion + aRecord("01010101") + aRecord("02020202") + aRecord("03030303");
        QTest::newRow("cut in third record") << three.left(three.size() - 3) << QStringList{"1.1.1.1", "2.2.2.2"};
        QTest::newRow("cut in third header") << three.left(three.size() - 12) << QStringList{"1.1.1.1", "2.2.2.2"};
        QTest::newRow("more answers announced than present")
            << header(1, 65535) + kQuestion + aRecord("01010101") << QStringList{"1.1.1.1"};
        QTest::newRow("answer name malformed")
            << header(1, 2) + kQuestion + aRecord("01010101") + hex("3f61") << QStringList{"1.1.1.1"};
        QTest::newRow("many questions of garbage") << header(65535, 65535) + QByteArray(300, '\x3f') << QStringList{};
    }
    void parseAnswers()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        QCOMPARE(DnsWire::parseAnswers(message), expected);
    }

    // Random bytes must never crash or read out of bounds (ASan builds catch
    // the latter); the answer count bounds the result.
    void survivesRandomInput()
    {
        QRandomGenerator rng(1234);
        for (int i = 0; i < 20000; ++i) {
            QByteArray message(int(rng.bounded(64)), Qt::Uninitialized);
            for (auto &c : message)
                c = char(rng.bounded(256));
            if (message.size() >= 8 && rng.bounded(2))
                message[4] = 0, message[5] = 0;
            const auto result = DnsWire::parseAnswers(message);
            const int anCount = message.size() >= 8 ? (quint8(message[6]) << 8 | quint8(message[7])) : 0;
            QVERIFY(result.size() <= anCount);
        }
    }
};

QTEST_GUILESS_MAIN(TestDnsWire)
#include "test_dns_wire.moc"
