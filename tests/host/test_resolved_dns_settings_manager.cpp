// The Linux DNS settings through the host's DNS bridge: the saved file, a
// fake systemd-resolved on a private D-Bus bus (python3-dbusmock), and a
// recording stand-in for pkexec and the helper.

#include "dns_settings_bridge.h"
#include "fake_privileged_runner.h"
#include "fake_resolved_bus.h"
#include "resolved_dns_settings_manager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::FakePrivilegedRunner;
using halyard::host::test::FakeResolvedBus;

Q_DECLARE_METATYPE(halyard::host::HelperOutcome)

namespace {

const QString kQuad9 = QStringLiteral("https://dns.quad9.net/dns-query");
// The same list is saved through apply and reported by the fake resolved, so the two agree unless
// a test alters one of them.
const QStringList kQuad9Servers{"9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"};
const QString kGoogle = QStringLiteral("https://dns.google/dns-query");
const QStringList kGoogleServers{"8.8.8.8", "8.8.4.4", "2001:4860:4860::8888", "2001:4860:4860::8844"};

// Quad9 as resolved reports it once the helper's drop-in is read.
QStringList quad9OverTls(int ifindex = 0, int port = 0)
{
    QStringList servers;
    for (const QString &address : kQuad9Servers)
        servers << QStringLiteral("%1|%2|%3|dns.quad9.net").arg(ifindex).arg(address).arg(port);
    return servers;
}
// Each entry reads interface|domain|route-only. The root domain with the flag set is what resolved
// makes of "~.": it sends every name to the global servers.
const QStringList kRouteAll{QStringLiteral("0|.|1")};

// A flat copy of the status reply, in which a missing key shows up as a marker string or as false,
// so tests can compare plain values.
struct Status {
    bool enabled = false;
    bool installed = false;
    QString url;
    QString guidance; // "-" when the reply has none
};

// Everything one test needs. Both channels have the same name and messenger: `host` carries the
// bridge's handlers and `app` plays the caller, so each request crosses the codec as a real one
// would. The messenger is declared before the channels because they are built on it.
struct Rig {
    FakeResolvedBus bus;
    QTemporaryDir dir;
    std::shared_ptr<FakePrivilegedRunner> runner = std::make_shared<FakePrivilegedRunner>();
    std::shared_ptr<ResolvedDnsSettingsManager> manager;
    LocalBinaryMessenger messenger;
    MethodChannel host{messenger, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    MethodChannel app{messenger, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    QString error;

    // Only the runner's onSuccess hook below creates or removes this file on the helper's behalf.
    // The fake resolved does not read it, so a test must also call setGlobals to change what is
    // reported.
    QString dropIn() const { return dir.filePath(QStringLiteral("60-halyard.conf")); }
    QString resolvConf() const { return dir.filePath(QStringLiteral("resolv.conf")); }

    // A bus with (or without) resolved on it, and the manager reading it.
    bool setUp(FakeResolvedBus::Resolved onBus, bool running)
    {
        // `running` is separate from `onBus`: absent with running true gives a resolved that
        // answers now, but that the bus could not start again once it stops. On failure `error`
        // holds the reason and no manager exists.
        if (!bus.startBus(onBus, &error) || (running && !bus.startResolved(&error)))
            return false;
        return connectTo(bus.address());
    }
    // Can be called without setUp, to give the manager an address where no bus listens.
    bool connectTo(const QString &address)
    {
        manager = std::make_shared<ResolvedDnsSettingsManager>(
            dir.filePath(QStringLiteral("config/dns-configuration.json")),
            ResolvedReaderOptions{address, resolvConf(), 3000ms}, runner, dropIn());
        DnsSettingsBridge::install(host, manager);
        // What the helper would do to the machine, minus resolved itself.
        runner->onSuccess = [this](const QStringList &args) {
            // Opening for writing is enough to create the file. It stays empty, because the tests
            // look only at whether it exists.
            QFile file(dropIn());
            // The prefix also matches "apply-dot" and "apply-engine"; anything else counts as a
            // removal. value(0) yields an empty string for an empty list instead of failing.
            if (args.value(0).startsWith(QLatin1String("apply")))
                QVERIFY(file.open(QIODevice::WriteOnly));
            else
                file.remove();
        };
        return true;
    }

    MethodResponse call(const QString &method, const CodecValue &args = {})
    {
        // Blocks until the reply arrives, so tests can be written as straight sequences of calls.
        return halyard::test::await(app.invokeMethod(method, args));
    }
    bool apply(const QString &url, const QStringList &servers)
    {
        // The channel takes codec values, so the strings are wrapped one by one, in order.
        CodecList list;
        for (const QString &s : servers)
            list.emplace_back(s);
        return call(QStringLiteral("apply"),
                    CodecMap{{CodecValue("dohUrl"), CodecValue(url)}, {CodecValue("servers"), CodecValue(list)}})
            .isSuccess();
    }
    // Used for both "openSettings" and "disable". Anything but a plain true, an error included,
    // counts as false.
    bool open(const char *method) { return call(QString::fromLatin1(method)).value == CodecValue(true); }
    Status status()
    {
        const MethodResponse reply = call(QStringLiteral("status"));
        Status s;
        // Both a missing key and a value that is not a string give `absent`, so a test can tell
        // "no guidance" from an empty one.
        auto text = [&](const char *key, const QString &absent) {
            const CodecValue *v = reply.value.find(QString::fromLatin1(key));
            return v && v->get<QString>() ? *v->get<QString>() : absent;
        };
        // A missing key or a value of another type reads as false, so a true result proves that
        // the flag was really sent.
        auto flag = [&](const char *key) {
            const CodecValue *v = reply.value.find(QString::fromLatin1(key));
            return v && v->get<bool>() && *v->get<bool>();
        };
        s.enabled = flag("enabled");
        s.installed = flag("installed");
        // The marker differs from an empty string on purpose: a saved DoT server is expected to
        // send an empty url, not to leave it out.
        s.url = text("url", QStringLiteral("(none)"));
        s.guidance = text("guidance", QStringLiteral("-"));
        return s;
    }
    // Replaces the whole file. The content matters in the rows below that report the resolv.conf
    // mode as "foreign".
    void writeResolvConf(const QByteArray &text)
    {
        QFile file(resolvConf());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

} // namespace

class TestResolvedDnsSettingsManager : public QObject {
    Q_OBJECT

private slots:
    // Status answers whatever state resolved is in, and says what is missing.
    void statusAnswersWithoutResolved_data()
    {
        // `activatable` means the bus knows how to start resolved although it is not running. That
        // alone separates "stopped" from "missing".
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("activatable");
        QTest::addColumn<QString>("guidance");
        QTest::newRow("not installed") << true << false << "linuxDnsResolvedMissing";
        QTest::newRow("installed, not running") << true << true << "linuxDnsResolvedStopped";
        QTest::newRow("no system bus") << false << false << "linuxDnsResolvedUnreachable";
    }
    void statusAnswersWithoutResolved()
    {
        QFETCH(bool, bus);
        QFETCH(bool, activatable);
        QFETCH(QString, guidance);
        Rig rig;
        if (bus)
            QVERIFY2(rig.setUp(activatable ? FakeResolvedBus::Resolved::activatable : FakeResolvedBus::Resolved::absent,
                               false),
                     qPrintable(rig.error));
        else
            rig.connectTo(QStringLiteral("unix:path=") + rig.dir.filePath(QStringLiteral("no-bus-here")));

        // Asked before anything is saved, so the guidance here depends on the state of resolved
        // and not on a configuration.
        Status before = rig.status();
        QCOMPARE(before.enabled, false);
        QCOMPARE(before.installed, false);
        QCOMPARE(before.guidance, guidance);

        // Saving must work without resolved. Afterwards `installed` turns true because a
        // configuration is stored, while `enabled` stays false because nothing is in force.
        QVERIFY(rig.apply(kQuad9, kQuad9Servers));
        const Status after = rig.status();
        QCOMPARE(after.enabled, false);
        QCOMPARE(after.installed, true);
        QCOMPARE(after.url, kQuad9);
        // The guidance is the same as before saving: while resolved is unavailable, that is
        // reported rather than the need for approval.
        QCOMPARE(after.guidance, guidance);
        // Asking about resolved never starts it.
        if (bus)
            QVERIFY2(!rig.bus.daemonLog().contains(QLatin1String("Activating")), qPrintable(rig.bus.daemonLog()));
    }

    void enabledFollowsWhatResolvedReports()
    {
        Rig rig;
        // The bus has no way to start resolved itself, which decides the guidance expected at the
        // end, after stopResolved.
        QVERIFY2(rig.setUp(FakeResolvedBus::Resolved::absent, true), qPrintable(rig.error));
        Status s = rig.status();
        QVERIFY(!s.enabled && !s.installed);
        QCOMPARE(s.guidance, QStringLiteral("linuxDnsApproval"));

        QVERIFY(rig.apply(kQuad9, kQuad9Servers));
        s = rig.status();
        QVERIFY(!s.enabled && s.installed);
        QCOMPARE(s.guidance, QStringLiteral("linuxDnsApproval"));

        QVERIFY(rig.open("openSettings"));
        // Only the URL goes to the helper; the saved server addresses are not passed along for a
        // DoH resolver.
        QCOMPARE(rig.runner->runs, (QList<QStringList>{{"apply", kQuad9}}));
        rig.runner->finish(HelperOutcome::succeeded);
        // The approved run alone does not make the status enabled. That takes a matching report
        // from resolved: strict TLS, our servers, and the root routing domain.
        QVERIFY(rig.bus.setGlobals(QStringLiteral("yes"), quad9OverTls(), kRouteAll));
        s = rig.status();
        QVERIFY(s.enabled);
        QCOMPARE(s.guidance, QStringLiteral("-"));

        // One change to the fake resolved and the status expected right after it. All rows work on
        // the same Rig and run in order, so each one sets the complete state first and does not
        // build on the row before.
        struct Row {
            const char *name;
            std::function<bool()> change;
            bool enabled;
            const char *guidance;
        };
        FakeResolvedBus &bus = rig.bus;
        const QString yes = QStringLiteral("yes");
        const std::vector<Row> rows{
            {"port 853 given", [&] { return bus.setGlobals(yes, quad9OverTls(0, 853), kRouteAll); }, true, "-"},
            {"opportunistic",
             [&] { return bus.setGlobals(QStringLiteral("opportunistic"), quad9OverTls(), kRouteAll); }, false,
             "linuxDnsOverridden"},
            {"another resolver's servers",
             [&] {
                 // Strict TLS and the routing domain are still right here, so only the foreign
                 // servers can make the status false.
                 return bus.setGlobals(yes, {"0|1.1.1.1|0|cloudflare-dns.com", "0|1.0.0.1|0|cloudflare-dns.com"},
                                       kRouteAll);
             },
             false, "linuxDnsOverridden"},
            {"a plain server besides ours",
             [&] { return bus.setGlobals(yes, quad9OverTls() << "0|192.0.2.1|0|", kRouteAll); }, false,
             "linuxDnsOverridden"},
            {"ours on one link only", [&] { return bus.setGlobals(yes, quad9OverTls(3), kRouteAll); }, false,
             "linuxDnsOverridden"},
            {"our servers, ours plus a link's",
             [&] {
                 // Link 2 brings its own server and the search domain "lan", whose flag is 0.
                 // Neither counts against us, because the global servers are ours and the root
                 // domain routes to them.
                 return bus.setGlobals(yes, quad9OverTls() << "2|192.168.1.1|0|", {"0|.|1", "2|lan|0"});
             },
             true, "-"},
            {"no routing domain", [&] { return bus.setGlobals(yes, quad9OverTls(), {}); }, false, "linuxDnsOverridden"},
            {"resolv.conf bypasses resolved",
             [&] { return bus.setGlobals(yes, quad9OverTls(), kRouteAll, QStringLiteral("uplink")); }, false,
             "linuxDnsResolvConfBypass"},
            {"foreign resolv.conf at the stub",
             [&] {
                 // A file resolved does not manage is judged by its nameserver lines. The only one
                 // here is resolved's own stub address, so lookups still pass through it; the
                 // comment and the options line change nothing.
                 rig.writeResolvConf("# by hand\nnameserver 127.0.0.53\noptions edns0\n");
                 return bus.setGlobals(yes, quad9OverTls(), kRouteAll, QStringLiteral("foreign"));
             },
             true, "-"},
            {"foreign resolv.conf elsewhere",
             [&] {
                 // One address besides the stub is enough to count as a bypass, even though the
                 // stub is listed first.
                 rig.writeResolvConf("nameserver 127.0.0.53\nnameserver 192.168.1.1\n");
                 return bus.setGlobals(yes, quad9OverTls(), kRouteAll, QStringLiteral("foreign"));
             },
             false, "linuxDnsResolvConfBypass"},
            {"foreign resolv.conf naming no server",
             [&] {
                 // A file without any nameserver line is not taken as leading to resolved.
                 rig.writeResolvConf("# nothing here yet\n");
                 return bus.setGlobals(yes, quad9OverTls(), kRouteAll, QStringLiteral("foreign"));
             },
             false, "linuxDnsResolvConfBypass"},
            {"servers of the wrong type",
             [&] {
                 // The good state is set first and one property is then replaced, so only the
                 // wrong type can explain the result. The text names the right server, yet it must
                 // not be accepted in place of the structured list.
                 return bus.setGlobals(yes, quad9OverTls(), kRouteAll) &&
                        bus.setRawProperty(QStringLiteral("DNSEx"), QStringLiteral("9.9.9.9#dns.quad9.net"));
             },
             false, "linuxDnsOverridden"},
            {"domains of the wrong type",
             [&] {
                 // "~." is the right domain in configuration syntax, but a list of strings is not
                 // the type resolved reports, so it does not count as routing everything.
                 return bus.setGlobals(yes, quad9OverTls(), kRouteAll) &&
                        bus.setRawProperty(QStringLiteral("Domains"), QVariant::fromValue(QStringList{"~."}));
             },
             false, "linuxDnsOverridden"},
            {"TLS mode of the wrong type",
             [&] {
                 // A boolean true must not be read as the string "yes".
                 return bus.setGlobals(yes, quad9OverTls(), kRouteAll) &&
                        bus.setRawProperty(QStringLiteral("DNSOverTLS"), true);
             },
             false, "linuxDnsOverridden"},
            {"back as written", [&] { return bus.setGlobals(yes, quad9OverTls(), kRouteAll); }, true, "-"},
        };
        for (const Row &row : rows) {
            // The row's name is the failure message, since every row fails at the same place in
            // the code.
            QVERIFY2(row.change(), row.name);
            const Status now = rig.status();
            QVERIFY2(now.enabled == row.enabled, row.name);
            QVERIFY2(now.guidance == QLatin1String(row.guidance),
                     qPrintable(QString::fromLatin1(row.name) + QStringLiteral(": ") + now.guidance));
        }

        // resolved goes away: not on, and the user is told why.
        rig.bus.stopResolved();
        // The answer is "missing" and not "stopped" because this bus cannot activate resolved. The
        // saved URL survives.
        s = rig.status();
        QVERIFY(!s.enabled);
        QCOMPARE(s.guidance, QStringLiteral("linuxDnsResolvedMissing"));
        QCOMPARE(s.url, kQuad9);
    }

    void oneApprovalAtATimeAndSwitchingOffOnlyWhatIsOurs()
    {
        Rig rig;
        QVERIFY2(rig.setUp(FakeResolvedBus::Resolved::absent, true), qPrintable(rig.error));
        // Nothing saved: nothing to approve.
        QVERIFY(!rig.open("openSettings"));
        // Nothing of ours in force: switching off asks nothing.
        QVERIFY(rig.open("disable"));
        // Covers both calls above: the refused openSettings and the disable that answered true
        // each left the runner alone.
        QVERIFY(rig.runner->runs.isEmpty());

        QVERIFY(rig.apply(kQuad9, kQuad9Servers));
        QVERIFY(rig.open("openSettings"));
        QVERIFY(rig.open("openSettings")); // the prompt already stands for it
        // The second openSettings answers true but joins the open prompt, so the user is not asked
        // twice.
        QCOMPARE(rig.runner->runs.size(), 1);
        // Switched off while the prompt is open: removed once it is approved.
        QVERIFY(rig.open("disable"));
        // The disable is only remembered for now. A removal started here would run beside an
        // approval that may still write the file.
        QCOMPARE(rig.runner->runs.size(), 1);
        rig.runner->finish(HelperOutcome::succeeded);
        // Finishing the approval starts the remembered removal at once, without another call from
        // the app.
        QCOMPARE(rig.runner->runs, (QList<QStringList>{{"apply", kQuad9}, {"remove"}}));
        rig.runner->finish(HelperOutcome::succeeded);
        QVERIFY(!QFile::exists(rig.dropIn()));
        // open() is back to 0, so no run is still waiting for an answer.
        QCOMPARE(rig.runner->open(), 0);

        // ... and not at all when the approval never landed.
        QVERIFY(rig.open("openSettings"));
        QVERIFY(rig.open("disable"));
        rig.runner->finish(HelperOutcome::dismissed);
        // The three runs are the earlier apply and remove plus the dismissed apply. A dismissed
        // approval wrote nothing, so no removal follows and the user sees no second prompt.
        QCOMPARE(rig.runner->runs.size(), 3);
        QCOMPARE(rig.runner->open(), 0);

        // Switching off keeps the saved configuration.
        const Status s = rig.status();
        // `installed` reflects the saved configuration, not the drop-in, which is gone by now.
        QVERIFY(s.installed);
        QCOMPARE(s.url, kQuad9);

        // The approval follows the resolver saved last.
        QVERIFY(rig.apply(kGoogle, kGoogleServers));
        QVERIFY(rig.open("openSettings"));
        QCOMPARE(rig.runner->runs.last(), (QStringList{"apply", kGoogle}));
        rig.runner->finish(HelperOutcome::succeeded);
        QVERIFY(QFile::exists(rig.dropIn()));
        QVERIFY(rig.open("disable"));
        // The fake resolved was never told to report our servers in this test, so the removal
        // cannot depend on the status being enabled.
        QCOMPARE(rig.runner->runs.last(), QStringList{"remove"});
        rig.runner->finish(HelperOutcome::succeeded);
    }

    void whyAnApprovalDidNotLand_data()
    {
        QTest::addColumn<HelperOutcome>("outcome");
        QTest::addColumn<QString>("guidance");
        QTest::newRow("dismissed") << HelperOutcome::dismissed << "linuxDnsApprovalDismissed";
        QTest::newRow("not authorised") << HelperOutcome::notAuthorised << "linuxDnsNotAuthorised";
        QTest::newRow("no resolved to configure") << HelperOutcome::resolvedMissing << "linuxDnsResolvedMissing";
        QTest::newRow("helper failed") << HelperOutcome::failed << "linuxDnsHelperFailed";
        // The helper succeeded, but the fake resolved still reports its initial state, so the
        // change is taken to be overridden.
        QTest::newRow("done, yet not in force") << HelperOutcome::succeeded << "linuxDnsOverridden";
    }
    void whyAnApprovalDidNotLand()
    {
        QFETCH(HelperOutcome, outcome);
        QFETCH(QString, guidance);
        Rig rig;
        QVERIFY2(rig.setUp(FakeResolvedBus::Resolved::absent, true), qPrintable(rig.error));
        QVERIFY(rig.apply(kQuad9, kQuad9Servers));
        QVERIFY(rig.open("openSettings"));
        QCOMPARE(rig.status().guidance, QStringLiteral("linuxDnsApproval")); // the prompt is open
        rig.runner->finish(outcome);
        // finish() delivers the outcome directly, so the next status must already explain it.
        QCOMPARE(rig.status().guidance, guidance);

        // A run for another resolver says nothing about this one.
        QVERIFY(rig.apply(kGoogle, kGoogleServers));
        // The outcome is remembered together with what was asked for. Saving another resolver
        // makes it stale, and the guidance goes back to asking for approval.
        QCOMPARE(rig.status().guidance, QStringLiteral("linuxDnsApproval"));
    }

    // A DoT server of the user's own: the helper is asked for exactly the
    // saved name and addresses, and resolved is judged by that name.
    void aDotServerOfTheUsersIsApprovedAndJudgedByItsName()
    {
        Rig rig;
        QVERIFY2(rig.setUp(FakeResolvedBus::Resolved::absent, true), qPrintable(rig.error));
        const auto applyDot = [&](const QString &host) {
            // One IPv4 and one IPv6 address, so that the order and the spelling of both can be
            // checked in the helper's arguments.
            CodecList list{CodecValue("192.0.2.7"), CodecValue("2001:db8::7")};
            return rig
                .call(QStringLiteral("apply"),
                      CodecMap{{CodecValue("dotHost"), CodecValue(host)}, {CodecValue("servers"), CodecValue(list)}})
                .isSuccess();
        };
        QVERIFY(applyDot(QStringLiteral("dot.example.net")));
        QVERIFY(rig.open("openSettings"));
        // The name comes first, then the addresses in the order they were saved.
        QCOMPARE(rig.runner->runs, (QList<QStringList>{{"apply-dot", "dot.example.net", "192.0.2.7", "2001:db8::7"}}));
        rig.runner->finish(HelperOutcome::dismissed);
        QCOMPARE(rig.status().guidance, QStringLiteral("linuxDnsApprovalDismissed"));
        // That refusal was for another server than the one saved now.
        QVERIFY(applyDot(QStringLiteral("dot2.example.net")));
        QCOMPARE(rig.status().guidance, QStringLiteral("linuxDnsApproval"));

        QVERIFY(rig.open("openSettings"));
        rig.runner->finish(HelperOutcome::succeeded);
        const QString yes = QStringLiteral("yes");
        // The second entry spells the name in capitals and gives port 853. Both must still match,
        // since host names ignore case and 853 is the standard port for DNS over TLS.
        QVERIFY(rig.bus.setGlobals(yes, {"0|192.0.2.7|0|dot2.example.net", "0|2001:db8::7|853|DOT2.example.net"},
                                   kRouteAll));
        Status s = rig.status();
        QVERIFY(s.enabled);
        // A DoT server has no DoH URL, so the url is there but empty.
        QCOMPARE(s.url, QString());
        // The same addresses under another name are not ours.
        QVERIFY(
            rig.bus.setGlobals(yes, {"0|192.0.2.7|0|dot.example.net", "0|2001:db8::7|0|dot.example.net"}, kRouteAll));
        // Addresses alone are not enough: the name is what the TLS certificate is checked against,
        // so another name means another server.
        s = rig.status();
        QVERIFY(!s.enabled);
        QCOMPARE(s.guidance, QStringLiteral("linuxDnsOverridden"));
    }

    // Through Halyard's engine the helper is asked to point resolved at the
    // engine (whatever the resolver, a custom DoH URL included: the engine
    // reaches it), and "enabled" means resolved sends everything there.
    void throughTheEngineResolvedIsPointedAtTheEngine()
    {
        Rig rig;
        QVERIFY2(rig.setUp(FakeResolvedBus::Resolved::absent, true), qPrintable(rig.error));
        const QString custom = QStringLiteral("https://doh.example.net/dns-query");
        // Sends no server list: with the engine in between, resolved does not need the resolver's
        // addresses.
        const auto applyThroughEngine = [&](const QString &url, bool engine) {
            return rig
                .call(QStringLiteral("apply"),
                      CodecMap{{CodecValue("dohUrl"), CodecValue(url)}, {CodecValue("engine"), CodecValue(engine)}})
                .isSuccess();
        };
        QVERIFY(applyThroughEngine(custom, true));
        QVERIFY(rig.open("openSettings"));
        // The command carries no URL, so the helper does the same for every resolver used through
        // the engine.
        QCOMPARE(rig.runner->runs, (QList<QStringList>{{"apply-engine"}}));
        rig.runner->finish(HelperOutcome::succeeded);

        // Quad9's DoT drop-in still read: not what was approved.
        QVERIFY(rig.bus.setGlobals(QStringLiteral("yes"), quad9OverTls(), kRouteAll));
        Status s = rig.status();
        QVERIFY(!s.enabled);
        QCOMPARE(s.guidance, QStringLiteral("linuxDnsOverridden"));

        // The engine is reached as a plain server on a loopback address, with no TLS and no name.
        // Here "no" is therefore the right mode, while a direct resolver needs "yes".
        QVERIFY(rig.bus.setGlobals(QStringLiteral("no"), {"0|127.0.0.153|0|"}, kRouteAll));
        s = rig.status();
        QVERIFY2(s.enabled, qPrintable(s.guidance));
        // The url is still the resolver the user chose, not the engine's local address.
        QCOMPARE(s.url, custom);
        QCOMPARE(s.guidance, QStringLiteral("-"));

        // Another resolver through the engine is the engine's business: no
        // new hand-over. The same resolver without the engine is one.
        QVERIFY(applyThroughEngine(kQuad9, true));
        // The saved resolver changed, but what resolved must be told did not, so the earlier
        // approval still holds.
        QVERIFY(rig.status().enabled);
        QVERIFY(rig.apply(kQuad9, kQuad9Servers));
        // Without the engine, Quad9's own servers over TLS are expected again, while resolved
        // still reports the loopback address.
        QVERIFY(!rig.status().enabled);
        QVERIFY(rig.open("openSettings"));
        QCOMPARE(rig.runner->runs.last(), (QStringList{"apply", kQuad9}));
    }

    void withoutPkexecOrTheHelperTheUserIsToldSo()
    {
        Rig rig;
        QVERIFY2(rig.setUp(FakeResolvedBus::Resolved::absent, true), qPrintable(rig.error));
        // Makes the fake runner refuse to start, as the real one does when pkexec or the helper is
        // missing.
        rig.runner->installed = false;
        QVERIFY(rig.apply(kQuad9, kQuad9Servers));
        QVERIFY(!rig.open("openSettings"));
        // The failed start has to be remembered, because the app learns the reason from the status
        // and gets only false from openSettings.
        QCOMPARE(rig.status().guidance, QStringLiteral("linuxDnsHelperMissing"));
        rig.runner->installed = true;
        QVERIFY(rig.open("openSettings"));
        // A start that works clears the earlier reason. The prompt is open and unanswered, so
        // approval is what is missing now.
        QCOMPARE(rig.status().guidance, QStringLiteral("linuxDnsApproval"));
    }
};

QTEST_GUILESS_MAIN(TestResolvedDnsSettingsManager)
#include "test_resolved_dns_settings_manager.moc"
