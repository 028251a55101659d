/*
 * Checks how a list of interfaces and a sysfs tree become a transport name, an IPv6 flag and an
 * unset country. Each row of walk_data is a short text that walk() splits, lays out as directories
 * under a temporary root through addToSysfs, and turns into ListedInterface values in the same
 * order. describeNetwork then gets both, so a row can pair any address list with any kind of
 * device. The two remaining tests stand apart: one classifies against a root that does not exist,
 * the other reads the real machine.
 */
#include "services/desktop/network_interfaces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard;

namespace {

// Lays an interface out in a fake /sys the way the kernel does.
void addToSysfs(const QString &root, const QString &name, const QString &kind)
{
    // The absent kind returns before anything is created, so the interface is listed but has no
    // entry to classify it by.
    const QString base = root + QStringLiteral("/class/net/") + name;
    if (kind == QLatin1String("absent"))
        return;
    QVERIFY(QDir().mkpath(base));
    // The QFile closes when each call ends, so the content is on disk before describeNetwork reads
    // it.
    auto write = [&](const QString &file, const QByteArray &content) {
        QFile f(base + QLatin1Char('/') + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    const bool physical = kind != QLatin1String("virtual");
    if (physical)
        QVERIFY(QDir().mkpath(base + QStringLiteral("/device")));
    // Only rawip gets a type other than 1. Wired, wireless and virtual links share the same type
    // here and differ only in their directories.
    write(QStringLiteral("type"), kind == QLatin1String("rawip") ? "519\n" : "1\n");
    if (kind == QLatin1String("wireless"))
        QVERIFY(QDir().mkpath(base + QStringLiteral("/wireless")));
    if (kind == QLatin1String("phy80211"))
        QVERIFY(QDir().mkpath(base + QStringLiteral("/phy80211")));
}

} // namespace

class TestNetworkInterfaces : public QObject {
    Q_OBJECT

private slots:
    void walk_data()
    {
        // Each interface: name|what the kernel says it is|addresses, in the
        // order the system lists them.
        QTest::addColumn<QString>("interfaces");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("ipv6");

        QTest::newRow("wired NIC with a global IPv6") << "enp3s0|ethernet|192.168.1.10,2001:db8::10"
                                                      << "ethernet" << true;
        QTest::newRow("wireless NIC") << "wlp2s0|wireless|10.0.0.7"
                                      << "wifi" << false;
        QTest::newRow("wireless known by its phy link only") << "wlan0|phy80211|10.0.0.7"
                                                             << "wifi" << false;
        QTest::newRow("only a bridge") << "bridge0|virtual|10.1.0.1"
                                       << "unknown" << false;
        // Both names look physical, but wifi-br has no device directory and en0 has no entry at
        // all, so neither sets a transport.
        QTest::newRow("a name that sounds wireless is not") << "wifi-br|virtual|10.1.0.1;en0|absent|10.0.0.2"
                                                            << "unknown" << false;
        QTest::newRow("virtual after wifi leaves it")
            << "wlp2s0|wireless|10.0.0.7;docker0|virtual|172.17.0.1;veth1a2b|virtual|172.17.0.2"
            << "wifi" << false;
        // This row and the next list the same two interfaces in opposite order; the later one wins
        // both times.
        QTest::newRow("last physical decides: wifi") << "enp3s0|ethernet|192.168.1.10;wlp2s0|wireless|10.0.0.7"
                                                     << "wifi" << false;
        QTest::newRow("last physical decides: ethernet") << "wlp2s0|wireless|10.0.0.7;enp3s0|ethernet|192.168.1.10"
                                                         << "ethernet" << false;
        QTest::newRow("raw-IP modem is not ethernet") << "wwan0|rawip|100.64.0.9"
                                                      << "unknown" << false;
        // The two results are gathered separately: tun0 supplies the IPv6 flag and is ignored for
        // the transport, which comes from wlp2s0.
        QTest::newRow("IPv6 on a virtual link still counts") << "tun0|virtual|2001:db8::77;wlp2s0|wireless|10.0.0.7"
                                                             << "wifi" << true;
        QTest::newRow("unique-local IPv6 counts") << "enp3s0|ethernet|fd12::1"
                                                  << "ethernet" << true;
        // The walk must ignore these addresses itself, even though the real listing already leaves
        // them out.
        QTest::newRow("link-local and loopback IPv6 do not") << "enp3s0|ethernet|fe80::1,::1,192.168.1.10"
                                                             << "ethernet" << false;
        QTest::newRow("nothing listed") << ""
                                        << "unknown" << false;
    }

    void walk()
    {
        QFETCH(QString, interfaces);
        QFETCH(QString, transport);
        QFETCH(bool, ipv6);

        QTemporaryDir sysfs;
        QVERIFY(sysfs.isValid());
        std::vector<ListedInterface> listed;
        // Skipping empty parts makes the empty row an empty list. Otherwise "" would yield one
        // entry with a single part and fail the size check below.
        for (const QString &entry : interfaces.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char('|'));
            QCOMPARE(parts.size(), 3);
            addToSysfs(sysfs.path(), parts[0], parts[1]);
            ListedInterface interface {
                parts[0], {}
            };
            for (const QString &address : parts[2].split(QLatin1Char(',')))
                interface.addresses.push_back(QHostAddress(address));
            listed.push_back(interface);
        }

        const NetworkInfo info = describeNetwork(listed, sysfs.path());
        QCOMPARE(transportTypeName(info.transport), transport);
        QCOMPARE(info.hasIpv6, ipv6);
        // The walk leaves the country unset, whatever the interfaces are.
        QVERIFY(!info.country);
    }

    void aMissingSysfsClassifiesNothing()
    {
        // With no directory to look at, a name that sounds wireless still gives unknown.
        QCOMPARE(classifyInterface(QStringLiteral("/nonexistent-sysfs"), QStringLiteral("wlp2s0")),
                 TransportType::unknown);
    }

    // The real listing on this machine: loopback and link-local addresses
    // never reach the walk, and neither do interfaces left without any.
    void listingLeavesOutLoopbackAndLinkLocal()
    {
        // A machine with nothing to list passes, because the loop body then never runs.
        for (const ListedInterface &interface : listNetworkInterfaces()) {
            QVERIFY2(!interface.addresses.isEmpty(), qPrintable(interface.name));
            for (const QHostAddress &address : interface.addresses) {
                QVERIFY2(!address.isLoopback(), qPrintable(address.toString()));
                QVERIFY2(!address.isLinkLocal(), qPrintable(address.toString()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkInterfaces)
#include "test_network_interfaces.moc"
