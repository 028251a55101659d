#include "services/desktop/desktop_engine_backend.h"
#include "services/desktop/engine_presence.h"
#include "services/desktop/filtering_engine_backend.h"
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
        // Halyard's engine filters when this machine has it installed.
        const bool engine = filteringEngineInstalled();
        QCOMPARE(qobject_cast<FilteringEngineBackend *>(backend) != nullptr, engine);
        QCOMPARE(bridge->filtersQueries(), engine);
        QCOMPARE(bridge->honoursAutoStart(), engine);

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

    // The engine counts as installed only where systemd would find a unit
    // it can start: a masked unit or a folder of that name is none.
    void theEngineIsFoundWhereSystemdLooks_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("kind"); // "file", "masked", "folder"
        QTest::addColumn<bool>("installed");
        QTest::newRow("packaged") << "usr/lib/systemd/system"
                                  << "file" << true;
        QTest::newRow("cmake --install") << "usr/local/lib/systemd/system"
                                         << "file" << true;
        QTest::newRow("administrator's") << "etc/systemd/system"
                                         << "file" << true;
        QTest::newRow("masked") << "etc/systemd/system"
                                << "masked" << false;
        QTest::newRow("a folder") << "usr/lib/systemd/system"
                                  << "folder" << false;
        QTest::newRow("elsewhere") << "usr/share/halyard"
                                   << "file" << false;
    }
    void theEngineIsFoundWhereSystemdLooks()
    {
        QFETCH(QString, dir);
        QFETCH(QString, kind);
        QFETCH(bool, installed);
        QTemporaryDir root;
        QVERIFY(!filteringEngineInstalled(root.path()));
        const QString unit = root.filePath(dir + QStringLiteral("/halyard-engine.service"));
        QVERIFY(QDir().mkpath(root.filePath(dir)));
        if (kind == QLatin1String("file")) {
            QFile file(unit);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("masked")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), unit));
        } else {
            QVERIFY(QDir().mkpath(unit));
        }
        QCOMPARE(filteringEngineInstalled(root.path()), installed);
    }
};

QTEST_GUILESS_MAIN(TestNetworkBridge)
#include "test_network_bridge.moc"
