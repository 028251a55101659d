#include "services/dns_service.h"

#include <QtTest>

using namespace halyard;

class TestDnsService : public QObject {
    Q_OBJECT

private slots:
    void shortError_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expected");
        QTest::newRow("80 stays") << 80 << 80;
        QTest::newRow("81 is cut") << 81 << 80;
        QTest::newRow("long") << 500 << 80;
        QTest::newRow("empty") << 0 << 0;
    }
    void shortError()
    {
        QFETCH(int, length);
        QFETCH(int, expected);
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar('a' + i % 26);
        const QString cut = DnsService::shortError(text);
        QCOMPARE(cut.size(), expected);
        if (length > 80) {
            QCOMPARE(cut, text.left(77) + "...");
        } else {
            QCOMPARE(cut, text);
        }
    }

    void answerOkNeedsAddressesAndNoError()
    {
        DnsAnswer answer;
        QVERIFY(!answer.ok());
        answer.addresses = {QStringLiteral("192.0.2.1")};
        QVERIFY(answer.ok());
        answer.error = QStringLiteral("HTTP 403");
        QVERIFY(!answer.ok());
    }

    void benchmarkNamesStartWithTestName()
    {
        QCOMPARE(DnsService::benchmarkNames.size(), 3);
        QCOMPARE(DnsService::benchmarkNames.first(), DnsService::testName);
        QStringList names = DnsService::benchmarkNames;
        QCOMPARE(names.removeDuplicates(), qsizetype(0));
    }
};

QTEST_GUILESS_MAIN(TestDnsService)
#include "test_dns_service.moc"
