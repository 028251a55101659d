// Anchors added on top of the system store settle a handshake only when the
// system store failed it for want of an issuer and the peer's chain really
// leads to one of them, for the host that was asked for. The wiring into the
// DoH, DoT and probe clients is covered by their loopback tests, which trust
// the test CA this way.

#include "peers.h"

#include "services/trust_anchors.h"

#include <QSet>
#include <QSslConfiguration>
#include <QTest>

using namespace halyard;

namespace {

// Built after the application: the TLS backend loads on first use.
QList<QSslError> unknownIssuerErrors()
{
    return {QSslError(QSslError::UnableToGetLocalIssuerCertificate),
            QSslError(QSslError::UnableToVerifyFirstCertificate)};
}

} // namespace

class TestTrustAnchors : public QObject {
    Q_OBJECT

    peers::Certs m_certs;

    // The files' certificates in order, leaf first, as a peer sends them.
    QList<QSslCertificate> chain(const QString &names) const
    {
        QList<QSslCertificate> certificates;
        for (const QString &name : names.split(' '))
            certificates += QSslCertificate::fromPath(m_certs.path(name));
        return certificates;
    }

private slots:
    void initTestCase() { QVERIFY(m_certs.generate()); }

    void settles_data()
    {
        const QList<QSslError> unknownIssuer = unknownIssuerErrors();
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QList<QSslError>>("errors");
        QTest::addColumn<bool>("trusted");

        QTest::newRow("test CA, by name") << "server.pem"
                                          << "localhost" << unknownIssuer << true;
        QTest::newRow("test CA, by address") << "server.pem"
                                             << "127.0.0.1" << unknownIssuer << true;
        QTest::newRow("test CA, name upper case") << "server.pem"
                                                  << "LOCALHOST" << unknownIssuer << true;
        QTest::newRow("self-signed in chain")
            << "server.pem"
            << "localhost" << QList<QSslError>{QSslError(QSslError::SelfSignedCertificateInChain)} << true;
        QTest::newRow("another name") << "server.pem"
                                      << "resolver.example" << unknownIssuer << false;
        QTest::newRow("another address") << "server.pem"
                                         << "127.0.0.2" << unknownIssuer << false;
        QTest::newRow("no host") << "server.pem"
                                 << "" << unknownIssuer << false;
        QTest::newRow("a CA nobody trusts") << "rogue.pem"
                                            << "localhost" << unknownIssuer << false;
        QTest::newRow("expired") << "expired.pem"
                                 << "localhost" << unknownIssuer << false;
        QTest::newRow("signed by a leaf") << "forged.pem"
                                          << "localhost" << unknownIssuer << false;
        // Anything but an unknown issuer is not ours to settle, even when the
        // chain itself would pass.
        QTest::newRow("also a name mismatch")
            << "server.pem"
            << "localhost" << (unknownIssuer + QList<QSslError>{QSslError(QSslError::HostNameMismatch)}) << false;
        QTest::newRow("also revoked") << "server.pem"
                                      << "localhost" << QList<QSslError>{QSslError(QSslError::CertificateRevoked)}
                                      << false;
        QTest::newRow("no errors") << "server.pem"
                                   << "localhost" << QList<QSslError>{} << false;
    }
    void settles()
    {
        QFETCH(QString, sent);
        QFETCH(QString, host);
        QFETCH(QList<QSslError>, errors);
        QFETCH(bool, trusted);
        const TrustAnchors anchors(m_certs.ca());
        QVERIFY(!anchors.isEmpty());
        QCOMPARE(anchors.settles(errors, chain(sent), host), trusted);
    }

    void nothingToSettleWithout()
    {
        const QList<QSslError> unknownIssuer = unknownIssuerErrors();
        const QList<QSslCertificate> leaf = chain("server.pem");
        QVERIFY(!TrustAnchors().settles(unknownIssuer, leaf, "localhost"));
        // What does not read as a certificate is no anchor.
        const TrustAnchors unreadable(QList<QSslCertificate>{QSslCertificate(QByteArray("not a certificate"))});
        QVERIFY(unreadable.isEmpty());
        QVERIFY(!unreadable.settles(unknownIssuer, leaf, "localhost"));
        QVERIFY(unreadable.withSystemStore().isEmpty());
    }

    void theListHoldsEveryCertificateOnce()
    {
        const TrustAnchors anchors(m_certs.ca() + m_certs.ca());
        const QList<QSslCertificate> merged = anchors.withSystemStore();
        QSet<QByteArray> digests;
        for (const QSslCertificate &certificate : merged)
            digests.insert(certificate.digest(QCryptographicHash::Sha256));
        QCOMPARE(digests.size(), merged.size());
        QVERIFY(merged.contains(m_certs.ca().first()));
        // Every distinct system certificate is still there.
        QSet<QByteArray> system;
        for (const QSslCertificate &certificate : QSslConfiguration::systemCaCertificates())
            system.insert(certificate.digest(QCryptographicHash::Sha256));
        QCOMPARE(merged.size(), system.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestTrustAnchors)
#include "test_trust_anchors.moc"
