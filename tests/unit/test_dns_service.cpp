#include "services/dns_service.h"

#include <QtTest>

using namespace halyard;

class TestDnsService : public QObject {
    Q_OBJECT

private slots:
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
