/*
 * Checks the app's DNS client, SystemDns, from its four operations down to the messages on the
 * channel. Some tests join it to the real host bridge over a fake system service, whose fields
 * they set beforehand or inspect afterwards. Others put a hand-written handler on the messenger,
 * or none, to see how the client reads odd, missing or late replies. Most checks turn an
 * operation's result into a short text through outcome(), so one table can cover operations with
 * different result types.
 */
#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"

#include "services/desktop/system_dns.h"

#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::FakeDnsSettingsManager;

namespace {

// The app library's client against the host's real bridge over a double of
// the system's DNS-settings service.
struct Wired {
    // The order of these members matters: the channel and the client both refer to the messenger,
    // so it is built first and destroyed last.
    LocalBinaryMessenger messenger;
    MethodChannel host{messenger, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    std::shared_ptr<FakeDnsSettingsManager> system = std::make_shared<FakeDnsSettingsManager>();
    SystemDns dns{&messenger};

    // The bridge gets the same shared fake that the test keeps, so an error set on it later still
    // affects the next call.
    Wired() { DnsSettingsBridge::install(host, system); }
};

QString describe(const SystemDnsResult &result)
{
    if (result.ok)
        return QStringLiteral("ok");
    // The "(none)" text keeps a failure without a message apart from one whose message is empty,
    // which would read just "fail:".
    return QStringLiteral("fail:") + result.message.value_or(QStringLiteral("(none)"));
}

// One operation's outcome as text, so a table can name what it expects.
QString outcome(const SystemDns &dns, const QString &operation)
{
    // Apply is run with Quad9 whatever the test, so a table row can choose the operation but not
    // the resolver.
    if (operation == QLatin1String("apply"))
        return describe(halyard::test::await(dns.apply(DnsProvider::byId(QStringLiteral("quad9")))));
    if (operation == QLatin1String("revert"))
        return describe(halyard::test::await(dns.revert()));
    if (operation == QLatin1String("read"))
        return halyard::test::await(dns.read()).enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
    // Whatever text is left over ends up here, so a misspelt operation in a table would quietly
    // run openSettings.
    return halyard::test::await(dns.openSettings()) ? QStringLiteral("true") : QStringLiteral("false");
}

QByteArray success(const CodecValue &value)
{
    // Gives the encoded bytes of a successful reply, so that a table can hand the client values
    // the bridge itself would not produce.
    return StandardCodec::encodeResponse(MethodResponse::success(value));
}

QByteArray error(const QString &code, const QString &message)
{
    return StandardCodec::encodeResponse(MethodResponse::error(code, message));
}

// Takes any codec value rather than a bool, because the odd replies need to put text or a number
// under "enabled".
CodecValue enabledMap(const CodecValue &enabled)
{
    return CodecMap{{CodecValue("enabled"), enabled}};
}

} // namespace

// The first four tests use the wired-up bridge; withoutAHost() has nobody to answer; the last two
// replace the host with a handler of their own.
class TestSystemDns : public QObject {
    Q_OBJECT

private slots:
    void applyHandsTheResolverToTheSystem()
    {
        Wired wired;
        const DnsProvider &cloudflare = DnsProvider::byId(QStringLiteral("cloudflare"));
        const auto result = halyard::test::await(wired.dns.apply(cloudflare));
        QVERIFY(result.ok);
        // A success must leave the message unset, not merely empty.
        QVERIFY(!result.message);
        QVERIFY(wired.system->saved);
        QCOMPARE(wired.system->saved->serverUrl, cloudflare.dohUrl);
        // The order is part of the contract: the IPv4 addresses come first, then the IPv6 ones.
        QCOMPARE(wired.system->saved->servers, cloudflare.ipv4 + cloudflare.ipv6);
        QCOMPARE(wired.system->savedDescription, QStringLiteral("Halyard Secure DNS (Cloudflare)"));
    }

    void applyFailuresCarryTheHostsMessage_data()
    {
        QTest::addColumn<bool>("failLoad");
        QTest::addColumn<QString>("expected");
        // The expected text shows how a system error travels: the message "disk full", domain
        // "HalyardDomain" and code 28 become "disk full [HalyardDomain 28]", and describe() puts
        // "fail:" in front.
        QTest::newRow("save_failed") << false << "fail:disk full [HalyardDomain 28]";
        QTest::newRow("load_failed") << true << "fail:no access [HalyardDomain 5]";
    }

    void applyFailuresCarryTheHostsMessage()
    {
        QFETCH(bool, failLoad);
        QFETCH(QString, expected);
        Wired wired;
        // Only one of the two errors is set, so each row shows that its own step can make apply
        // fail: reading the current settings as well as saving the new ones.
        if (failLoad)
            wired.system->loadError = DnsSettingsError{"no access", "HalyardDomain", 5};
        else
            wired.system->saveError = DnsSettingsError{"disk full", "HalyardDomain", 28};
        QCOMPARE(outcome(wired.dns, QStringLiteral("apply")), expected);
    }

    void readFollowsTheSystem()
    {
        Wired wired;
        QCOMPARE(outcome(wired.dns, QStringLiteral("read")), QStringLiteral("disabled"));
        wired.system->enabled = true;
        QCOMPARE(outcome(wired.dns, QStringLiteral("read")), QStringLiteral("enabled"));
        // The fake is still enabled at this point. A state that cannot be read must show as
        // disabled, so protection is not claimed without proof.
        wired.system->loadError = DnsSettingsError{"no access", "HalyardDomain", 5};
        QCOMPARE(outcome(wired.dns, QStringLiteral("read")), QStringLiteral("disabled"));
    }

    void revertAndOpenSettingsOpenTheApprovalPlace()
    {
        Wired wired;
        QCOMPARE(outcome(wired.dns, QStringLiteral("revert")), QStringLiteral("ok"));
        QCOMPARE(outcome(wired.dns, QStringLiteral("openSettings")), QStringLiteral("true"));
        // One opening comes from the revert and one from openSettings, which shows that reverting
        // leads the user to the same place.
        QCOMPARE(wired.system->approvalsOpened, 2);

        wired.system->approvalPlaceExists = false;
        QCOMPARE(outcome(wired.dns, QStringLiteral("openSettings")), QStringLiteral("false"));
        // "disable" still answers success (with false): reverting did not fail.
        QCOMPARE(outcome(wired.dns, QStringLiteral("revert")), QStringLiteral("ok"));
    }

    void withoutAHost_data()
    {
        QTest::addColumn<bool>("withMessenger");
        QTest::newRow("no handler on the channel") << true;
        QTest::newRow("no messenger at all") << false;
    }

    void withoutAHost()
    {
        QFETCH(bool, withMessenger);
        LocalBinaryMessenger empty;
        // A default-built client has no messenger at all, while the other has one on which nobody
        // listens. Both must give the same four answers.
        const SystemDns dns = withMessenger ? SystemDns(&empty) : SystemDns();
        QCOMPARE(outcome(dns, QStringLiteral("apply")), QStringLiteral("fail:DNS settings bridge unavailable"));
        QCOMPARE(outcome(dns, QStringLiteral("read")), QStringLiteral("disabled"));
        // Revert is the one operation that reports success with no host, while apply fails with a
        // message of its own.
        QCOMPARE(outcome(dns, QStringLiteral("revert")), QStringLiteral("ok"));
        QCOMPARE(outcome(dns, QStringLiteral("openSettings")), QStringLiteral("false"));
    }

    // Replies the real host never sends: none may throw, hang or read as
    // more than it says.
    void oddReplies_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("reply"); // raw bytes; "never" = held unanswered
        QTest::addColumn<QString>("expected");

        const QByteArray garbage("\x0d\xff\xff", 3);
        // A marker and not a reply: the handler in oddReplies() compares against this text and
        // then holds the answer back.
        const QByteArray never("never");

        QTest::newRow("status: enabled map") << "read" << success(enabledMap(true)) << "enabled";
        QTest::newRow("status: no value") << "read" << success({}) << "disabled";
        QTest::newRow("status: not a map") << "read" << success(true) << "disabled";
        QTest::newRow("status: map without enabled") << "read" << success(CodecMap{}) << "disabled";
        QTest::newRow("status: enabled as text") << "read" << success(enabledMap("yes")) << "disabled";
        // Only a real boolean true counts as enabled. A number or text that looks true must not be
        // converted.
        QTest::newRow("status: enabled as number") << "read" << success(enabledMap(1)) << "disabled";
        QTest::newRow("status: undecodable") << "read" << garbage << "disabled";
        QTest::newRow("status: no answer") << "read" << never << "disabled";

        QTest::newRow("openSettings: empty value") << "openSettings" << success({}) << "false";
        QTest::newRow("openSettings: text") << "openSettings" << success("true") << "false";
        QTest::newRow("openSettings: number") << "openSettings" << success(1) << "false";
        QTest::newRow("openSettings: error") << "openSettings" << error("x", "y") << "false";
        QTest::newRow("openSettings: no answer") << "openSettings" << never << "false";

        // For apply, a success reply is enough whatever it holds. Read and openSettings, by
        // contrast, do look at the value.
        QTest::newRow("apply: value not inspected") << "apply" << success(false) << "ok";
        QTest::newRow("apply: error without message") << "apply" << error("save_failed", {}) << "fail:(none)";
        QTest::newRow("apply: no answer") << "apply" << never << "fail:DNS settings bridge did not answer";
        // Empty reply bytes mean that no one implements the method, and the client words this like
        // a missing host. Silence, in the row above, has a message of its own.
        QTest::newRow("apply: not implemented") << "apply" << QByteArray() << "fail:DNS settings bridge unavailable";

        // A host that refuses makes revert fail with the host's message; a host that lacks the
        // method, as in the next row, does not.
        QTest::newRow("revert: error") << "revert" << error("x", "denied") << "fail:denied";
        QTest::newRow("revert: not implemented") << "revert" << QByteArray() << "ok";
    }

    void oddReplies()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);

        LocalBinaryMessenger messenger;
        // Keeps the reply callbacks alive until the test ends, so the request stays truly
        // unanswered and the client's own timeout has to end the wait.
        std::vector<BinaryReply> held;
        messenger.setMessageHandler(QStringLiteral("halyard/dns"), [&](const QByteArray &, BinaryReply answer) {
            if (reply == "never")
                held.push_back(answer);
            else
                answer(reply);
        });
        // The short timeout keeps the "no answer" rows quick. The 5000 ms limit below leaves ample
        // room for a slow machine and still catches a wait that ignores the 100 ms.
        const SystemDns dns(&messenger, 100ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(outcome(dns, operation), expected);
        QVERIFY(clock.elapsed() < 5000);
    }

    // The apply the start sends: each operation's method and arguments.
    void operationsSpeakTheChannelsMethods()
    {
        LocalBinaryMessenger messenger;
        std::vector<MethodCall> calls;
        // The channel object is a temporary; the handler set through it has to stay with the
        // messenger for the calls below to arrive.
        MethodChannel(messenger, QStringLiteral("halyard/dns"))
            .setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
                calls.push_back(call);
                // The same answer goes to every method. For read it is not a valid map, but the
                // outcomes are ignored here and only the recorded calls matter.
                result.success(true);
            });
        const SystemDns dns(&messenger);
        for (const QString &op : {QStringLiteral("apply"), QStringLiteral("read"), QStringLiteral("revert"),
                                  QStringLiteral("openSettings")})
            outcome(dns, op);

        // One call per operation, with no extra query in between. A wrong count ends the test
        // here, before the indexing below could run past the end.
        QCOMPARE(calls.size(), std::size_t(4));
        QCOMPARE(calls[0].method, QStringLiteral("apply"));
        const DnsProvider &quad9 = DnsProvider::byId(QStringLiteral("quad9"));
        CodecList servers;
        for (const QString &address : quad9.ipv4 + quad9.ipv6)
            servers.emplace_back(address);
        // The exact map apply has to send: the comparison covers keys, value types and address
        // order, so an added or renamed key fails too.
        const CodecMap expected{{CodecValue("dohUrl"), CodecValue(quad9.dohUrl)},
                                {CodecValue("servers"), CodecValue(servers)},
                                {CodecValue("name"), CodecValue("Halyard Secure DNS (Quad9)")}};
        QVERIFY(calls[0].arguments == CodecValue(expected));
        // Two names differ between client and channel: read() is sent as "status" and revert() as
        // "disable".
        QCOMPARE(calls[1].method, QStringLiteral("status"));
        QCOMPARE(calls[2].method, QStringLiteral("disable"));
        QCOMPARE(calls[3].method, QStringLiteral("openSettings"));
        // Starts at 1 because only apply carries arguments; the other three must send null.
        for (std::size_t i = 1; i < calls.size(); ++i)
            QVERIFY(calls[i].arguments.isNull());
    }
};

QTEST_GUILESS_MAIN(TestSystemDns)
#include "test_system_dns.moc"
