#include "services/desktop/desktop_engine_backend.h"
#include "services/network_bridge.h"

#include <QtTest>

#include "support/await.h"

#include <memory>

using namespace halyard;

namespace {

// A host whose "apply" always fails with `message`, so a start tells which
// messenger the engine talked over.
void answerApplyWith(MethodChannel &channel, const QString &message)
{
    channel.setMethodCallHandler(
        [message](const MethodCall &, MethodResult result) { result.error(QStringLiteral("save_failed"), message); });
}

QString startFailure(NetworkBridge &bridge)
{
    try {
        test::await(bridge.start(EngineConfig{}));
    } catch (const EngineStartFailure &failure) {
        return failure.message();
    }
    return QStringLiteral("(started)");
}

} // namespace

// One process, one bridge: this test owns the process's first call.
class TestNetworkBridge : public QObject {
    Q_OBJECT

private slots:
    void oneBridgeOneDesktopBackendPerProcess()
    {
        auto first = std::make_unique<LocalBinaryMessenger>();
        MethodChannel firstHost(*first, QStringLiteral("halyard/dns"));
        answerApplyWith(firstHost, QStringLiteral("first host"));

        auto bridge = test::await(NetworkBridge::instance(first.get()));
        QVERIFY(bridge);
        auto *backend = qobject_cast<DesktopEngineBackend *>(&bridge->backend());
        QVERIFY(backend);
        QVERIFY(bridge->isNative());
        QVERIFY(!bridge->filtersQueries());
        QVERIFY(!bridge->honoursAutoStart());

        // A second call, even with another messenger, is the same bridge
        // talking over the same one while that one lives.
        LocalBinaryMessenger other;
        auto again = test::await(NetworkBridge::instance(&other));
        QCOMPARE(again.get(), bridge.get());
        QCOMPARE(&again->backend(), &bridge->backend());
        QCOMPARE(startFailure(*bridge), QStringLiteral("first host"));

        // The first UI engine is gone: the bridge finds no host rather than
        // a dangling messenger...
        first.reset();
        QVERIFY(!bridge->messenger().get());
        QCOMPARE(startFailure(*bridge), QStringLiteral("DNS settings bridge unavailable"));

        // ...until the next engine's boot brings its own.
        LocalBinaryMessenger second;
        MethodChannel secondHost(second, QStringLiteral("halyard/dns"));
        answerApplyWith(secondHost, QStringLiteral("second host"));
        auto third = test::await(NetworkBridge::instance(&second));
        QCOMPARE(third.get(), bridge.get());
        QCOMPARE(startFailure(*bridge), QStringLiteral("second host"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkBridge)
#include "test_network_bridge.moc"
