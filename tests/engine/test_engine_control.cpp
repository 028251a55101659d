// halyard-engine as the app meets it: the real program on a private bus
// standing in for the system bus, our polkitd stand-in (which refuses what
// polkitd refuses) standing in for polkit, its state directory in a temporary
// folder, and kdig asking its listener. Run as root, the test runs the engine
// as a user of its own, as systemd does. What must hold: only an authorised caller changes the engine,
// nothing refused changes anything, the last configuration survives a
// restart and a damaged one stops nothing, and the signals stay within their
// limits.

#include "control/engine_bus.h"
#include "engine_process.h"
#include "models/engine_config.h"
#include "notify_listener.h"
#include "support/loopback_peers.h"
#include "support/polkit_stand_in.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using halyard::engine::test::NotifyListener;
using halyard::test::PrivateBus;
using Json = nlohmann::ordered_json;

namespace {

const QString kService = QStringLiteral("org.halyard.Engine");
const QString kPath = QStringLiteral("/org/halyard/Engine");
const QString kInterface = QStringLiteral("org.halyard.Engine1");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAction = QStringLiteral("org.halyard.engine.configure");
const QString kNotAuthorized = QStringLiteral("org.halyard.Engine1.Error.NotAuthorized");
const QString kInvalidConfig = QStringLiteral("org.halyard.Engine1.Error.InvalidConfig");
const QString kFailed = QStringLiteral("org.halyard.Engine1.Error.Failed");
const QString kBlockedName = QStringLiteral("blocked.example");
// Whom the engine runs as when the test may choose (as root): nobody's uid
// stands for the engine's own user, which this machine need not have.
constexpr uid_t kEngineUser = 65534;

bool engineHasItsOwnUser()
{
    return ::geteuid() == 0;
}

// The app's configuration with a DoT resolver of the user's own on loopback
// where nothing listens, without fallback (no test reaches the internet),
// and one name blocked by a rule. Each call names another port, so any two
// configurations differ.
QByteArray configText(const QString &dotHost = {})
{
    Json config = peers::engineConfig(
        QStringLiteral("tls://") +
        (dotHost.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(halyard::test::freePort()) : dotHost));
    config["domain_rules"].push_back(halyard::DomainRule{kBlockedName, halyard::RuleAction::block}.toJson());
    return QByteArray::fromStdString(config.dump());
}

// One the forwarder refuses: a resolver of the user's own that is not a host.
QByteArray refusedConfigText()
{
    return configText(QStringLiteral("not a host/name"));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every message of one signal of the engine, with when it arrived.
class SignalLog : public QObject {
    Q_OBJECT
public:
    SignalLog(QDBusConnection &bus, const QString &name)
    {
        m_clock.start();
        // Whole messages: Qt 6.4 refuses some typed signal slots silently.
        m_connected = bus.connect(kService, kPath, kInterface, name, this, SLOT(record(QDBusMessage)));
    }
    bool connected() const { return m_connected; }
    QList<QDBusMessage> messages;
    QList<qint64> times;

public slots:
    void record(const QDBusMessage &message)
    {
        messages.append(message);
        times.append(m_clock.elapsed());
    }

private:
    QElapsedTimer m_clock;
    bool m_connected = false;
};

} // namespace

class TestEngineControl : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<NotifyListener> m_notify;
    std::unique_ptr<QProcess> m_engine;
    // The program where the engine's user can reach it: the build directory
    // may lie below a folder only its owner may enter.
    std::unique_ptr<QTemporaryDir> m_engineCopy;
    static inline const QString kEngineName = QStringLiteral("halyard-engine");
    QString m_engineLsanOptions;
    quint16 m_port = 0;

    QString statePath() const { return m_state->filePath(QStringLiteral("config.json")); }
    QString polkitLog() const { return m_scratch->filePath(QStringLiteral("polkit.log")); }

    bool startPolkit(QString *error)
    {
        const uid_t engineUser = engineHasItsOwnUser() ? kEngineUser : ::geteuid();
        return m_bus->startMock(
            kPolkit, halyard::test::polkitStandIn({{QStringLiteral("halyard-engine"), engineUser}}, polkitLog()),
            error);
    }

    bool polkit(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPolkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                           QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return m_bus->control().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }
    bool allow(const QStringList &actions) { return polkit(QStringLiteral("SetAllowed"), {actions}); }
    bool polkitHasHangingCalls()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kPolkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("HaveHangingCalls"));
        return m_bus->control().call(call, QDBus::Block, 5000).arguments().value(0).toBool();
    }

    // Started means what the service manager is told: READY=1 arrived.
    bool startEngine(QString *error, const QStringList &extra = {}, bool useBus = true)
    {
        m_notify.reset();
        // Abstract, as systemd's often is, so an engine of another user may send to it.
        static int serial = 0;
        m_notify = std::make_unique<NotifyListener>(
            QStringLiteral("@halyard-test-notify-%1-%2").arg(::getpid()).arg(++serial).toLocal8Bit());
        m_engine = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), m_notify->variable());
        m_engine->setProcessEnvironment(env);
        m_engine->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--state-dir"), m_state->path()};
        args +=
            useBus ? QStringList{QStringLiteral("--bus"), m_bus->address()} : QStringList{QStringLiteral("--no-bus")};
        if (engineHasItsOwnUser()) {
            if (!m_engineLsanOptions.isEmpty()) {
                env.insert(QStringLiteral("LSAN_OPTIONS"), m_engineLsanOptions);
                m_engine->setProcessEnvironment(env);
            }
            // Its state directory is its own; what the test hands it by path
            // (a --config file) lies in the scratch folder, which it may read.
            if (::chown(QFile::encodeName(m_state->path()).constData(), kEngineUser, kEngineUser) != 0 ||
                !QFile::setPermissions(m_scratch->path(), QFile::permissions(m_scratch->path()) | QFile::ExeOther))
                return fail(error, QStringLiteral("the engine's folders cannot be handed to its user"));
            m_engine->start(QStringLiteral("setpriv"),
                            QStringList{QStringLiteral("--reuid=%1").arg(kEngineUser),
                                        QStringLiteral("--regid=%1").arg(kEngineUser), QStringLiteral("--clear-groups"),
                                        QStringLiteral("--"), m_engineCopy->filePath(kEngineName)} +
                                args + extra);
        } else {
            m_engine->start(QStringLiteral(HALYARD_ENGINE_PATH), args + extra);
        }
        const bool ready = QTest::qWaitFor(
            [this] { return m_notify->heard().contains("READY=1") || m_engine->state() == QProcess::NotRunning; },
            20000);
        if (ready && m_notify->heard().contains("READY=1"))
            return true;
        return fail(error, m_engine->state() == QProcess::NotRunning
                               ? QStringLiteral("the engine exited with %1").arg(m_engine->exitCode())
                               : QStringLiteral("the engine never said READY=1"));
    }

    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }

    // SIGTERM, as systemd stops it; true when it said so and ended cleanly.
    bool stopEngine()
    {
        ::kill(pid_t(m_engine->processId()), SIGTERM);
        const bool ended = m_engine->waitForFinished(10000);
        return ended && m_engine->exitStatus() == QProcess::NormalExit && m_engine->exitCode() == 0 &&
               m_notify->heard().contains("STOPPING=1");
    }

    QDBusMessage call(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        message.setArguments(arguments);
        return m_bus->control().call(message, QDBus::Block, 15000);
    }
    QDBusMessage apply(const QByteArray &text) { return call(QStringLiteral("Apply"), {QString::fromUtf8(text)}); }
    Json status()
    {
        const QDBusMessage reply = call(QStringLiteral("GetStatus"));
        if (reply.type() != QDBusMessage::ReplyMessage)
            return nullptr;
        return Json::parse(reply.arguments().value(0).toString().toStdString(), nullptr, false);
    }

    QString state() { return field(status(), "state"); }
    static QString field(const Json &json, const char *key)
    {
        return json.is_object() && json.contains(key) && json[key].is_string()
                   ? QString::fromStdString(json[key].get<std::string>())
                   : QString();
    }
    static QString text(const Json &json) { return QString::fromStdString(json.dump()); }

    // Lookups of `name` through the engine's listener, one kdig run.
    bool lookUp(const QString &name, int times)
    {
        QStringList args{QStringLiteral("@127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                         QStringLiteral("+retry=0"), QStringLiteral("+timeout=3")};
        for (int i = 0; i < times; ++i)
            args << name << QStringLiteral("A");
        QProcess kdig;
        kdig.start(QStringLiteral("kdig"), args);
        return kdig.waitForFinished(60000) && kdig.exitCode() == 0 &&
               kdig.readAllStandardOutput().count(";; ->>HEADER<<-") == times;
    }

private slots:
    void initTestCase()
    {
        if (!engineHasItsOwnUser())
            return;
        m_engineCopy = std::make_unique<QTemporaryDir>();
        const QFileDevice::Permissions readAndRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                    QFile::ExeOther;
        QVERIFY(QFile::setPermissions(m_engineCopy->path(), readAndRun));
        QVERIFY(QFile::copy(QStringLiteral(HALYARD_ENGINE_PATH), m_engineCopy->filePath(kEngineName)));
        QVERIFY(QFile::setPermissions(m_engineCopy->filePath(kEngineName), readAndRun));
        // So is LeakSanitizer's list of suppressions, which a sanitizer build
        // reads at the engine's exit.
        QStringList options = qEnvironmentVariable("LSAN_OPTIONS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (QString &option : options) {
            if (!option.startsWith(QLatin1String("suppressions=")))
                continue;
            const QString copy = m_engineCopy->filePath(QStringLiteral("lsan.supp"));
            QVERIFY(QFile::copy(option.mid(int(qstrlen("suppressions="))), copy));
            QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            option = QStringLiteral("suppressions=") + copy;
        }
        m_engineLsanOptions = options.join(QLatin1Char(':'));
    }

    void init()
    {
        m_bus = std::make_unique<PrivateBus>();
        m_state = std::make_unique<QTemporaryDir>();
        m_scratch = std::make_unique<QTemporaryDir>();
        m_port = halyard::test::freePort();
        QString error;
        QVERIFY2(m_bus->start(&error), qPrintable(error));
        QVERIFY2(startPolkit(&error), qPrintable(error));
        QVERIFY(allow({kAction}));
    }

    void cleanup()
    {
        if (m_engine && m_engine->state() != QProcess::NotRunning) {
            m_engine->kill();
            m_engine->waitForFinished(5000);
        }
        m_engine.reset();
        m_bus.reset();
    }

    // Ready means listening and on the bus; the watchdog is fed from the
    // loop; SIGTERM ends it cleanly; a second engine cannot take the name.
    void itSpeaksTheServiceManagersProtocol()
    {
        QString error;
        QVERIFY2(startEngine(&error, {}), qPrintable(error));
        QVERIFY(m_bus->owned(kService));
        QVERIFY(lookUp(QStringLiteral("example.com"), 1)); // answered while idle (no network servers here: SERVFAIL)
        QVERIFY2(m_notify->heard().contains("STATUS=idle"), qPrintable(m_notify->heard().join(' ')));

        QProcess second;
        second.start(QStringLiteral(HALYARD_ENGINE_PATH),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(halyard::test::freePort()),
                      QStringLiteral("--state-dir"), m_scratch->path(), QStringLiteral("--bus"), m_bus->address()});
        QVERIFY(second.waitForFinished(15000));
        QVERIFY(second.exitCode() != 0);
        QVERIFY(status().is_object()); // the first still answers

        QVERIFY(stopEngine());

        // With a watchdog asked for, the pings come at half its limit.
        m_engine = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), m_notify->variable());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("300000"));
        m_engine->setProcessEnvironment(env);
        m_engine->start(QStringLiteral(HALYARD_ENGINE_PATH),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--state-dir"), m_state->path(), QStringLiteral("--bus"), m_bus->address()});
        QTRY_VERIFY_WITH_TIMEOUT(m_notify->heard().count("WATCHDOG=1") >= 3, 5000);
        QVERIFY(stopEngine());
    }

    // An engine nobody can reach is no use: without its bus it ends with a
    // failure, for the service manager to start it again.
    void losingTheBusStopsTheEngine()
    {
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        m_bus->stop();
        QVERIFY(m_engine->waitForFinished(10000));
        QCOMPARE(m_engine->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_engine->exitCode(), 1);
    }

    void anAuthorisedApplyChangesTheEngineAndIsKept()
    {
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        QCOMPARE(state(), QStringLiteral("idle"));
        SignalLog changes(m_bus->control(), QStringLiteral("StatusChanged"));
        QVERIFY(changes.connected());

        const QByteArray config = configText();
        const QDBusMessage reply = apply(config);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const Json applied = status();
        QVERIFY(!field(applied, "state").isEmpty() && field(applied, "state") != QLatin1String("idle"));
        QTRY_VERIFY(!changes.messages.isEmpty());
        QTRY_COMPARE(changes.messages.last().arguments().value(0).toString(), text(status()));
        QCOMPARE(readFile(statePath()), config);

        // polkit was asked about the caller as the bus knows it: our unique
        // name, never anything the call carried.
        const QString asked = QString::fromUtf8(readFile(polkitLog()));
        QVERIFY2(asked.contains(QLatin1String("CheckAuthorization")) &&
                     asked.contains(QLatin1String("system-bus-name")) &&
                     asked.contains(m_bus->control().baseService()) && asked.contains(kAction),
                 qPrintable(asked));

        // A restart (SIGTERM, as systemd stops it) brings it back.
        QVERIFY(stopEngine());
        QVERIFY2(startEngine(&error), qPrintable(error));
        QCOMPARE(field(status(), "upstream"), field(applied, "upstream"));
        QCOMPARE(state(), field(applied, "state"));
        QCOMPARE(readFile(statePath()), config);
    }

    void nothingRefusedChangesAnything_data()
    {
        QTest::addColumn<QString>("polkit"); // "no", "other action", "absent", "yes"
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("error"); // the error's name
        QTest::addColumn<QString>("says");  // a word its text holds

        const QByteArray good = configText();
        QTest::newRow("polkit says no") << "no" << good << kNotAuthorized << "not authorised";
        QTest::newRow("allowed something else") << "other action" << good << kNotAuthorized << "not authorised";
        QTest::newRow("polkit absent") << "absent" << good << kFailed << "authorisation";
        QTest::newRow("not JSON") << "yes" << QByteArray("{\"dns\": {") << kInvalidConfig << "not JSON";
        QTest::newRow("not an object") << "yes" << QByteArray("[\"dns\"]") << kInvalidConfig << "object";
        QTest::newRow("refused by the forwarder")
            << "yes" << refusedConfigText() << kInvalidConfig << "not a host name";
        QByteArray huge = good;
        huge.insert(1, "\"pad\":\"" + QByteArray(4 * 1024 * 1024, 'x') + "\",");
        QTest::newRow("larger than 4 MiB") << "yes" << huge << kInvalidConfig << "larger than";
    }

    void nothingRefusedChangesAnything()
    {
        QFETCH(QString, polkit);
        QFETCH(QByteArray, config);
        QFETCH(QString, error);
        QFETCH(QString, says);

        QString why;
        QVERIFY2(startEngine(&why), qPrintable(why));
        const QByteArray first = configText();
        QCOMPARE(apply(first).type(), QDBusMessage::ReplyMessage);
        const Json before = status();
        if (polkit == QLatin1String("no"))
            QVERIFY(allow({}));
        else if (polkit == QLatin1String("other action"))
            QVERIFY(allow({QStringLiteral("org.halyard.dns-helper.configure")}));
        else if (polkit == QLatin1String("absent"))
            m_bus->stopMock(kPolkit);
        SignalLog changes(m_bus->control(), QStringLiteral("StatusChanged"));
        QVERIFY(changes.connected());

        const QDBusMessage reply = apply(config);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QVERIFY2(reply.errorMessage().contains(says), qPrintable(reply.errorMessage()));

        QCOMPARE(text(status()), text(before));
        QCOMPARE(readFile(statePath()), first);
        QTest::qWait(200);
        QCOMPARE(changes.messages.size(), 0);
    }

    // The reply waits for polkit; the engine does not.
    void theEngineAnswersWhilePolkitThinks()
    {
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        QVERIFY(polkit(QStringLiteral("SimulateHang"), {true}));

        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Apply"));
        message.setArguments({QString::fromUtf8(configText())});
        QDBusPendingCallWatcher pending(m_bus->control().asyncCall(message, 30000));
        QTRY_VERIFY(polkitHasHangingCalls());

        QCOMPARE(state(), QStringLiteral("idle"));
        QVERIFY(lookUp(QStringLiteral("example.com"), 3));
        QVERIFY(!pending.isFinished());

        QVERIFY(polkit(QStringLiteral("ReleaseHangingCalls"), {}));
        QTRY_VERIFY(pending.isFinished());
        QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
        QVERIFY(!state().isEmpty() && state() != QLatin1String("idle"));
    }

    // Callers of another user, waiting on polkit (which will refuse them),
    // cannot take every place in the queue: the user's own call still gets
    // one, and is carried out once polkit answers.
    void callersOfAnotherUserCannotCrowdOutTheApp()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to call as another user");
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        QVERIFY(polkit(QStringLiteral("SimulateHang"), {true}));
        std::vector<std::unique_ptr<QProcess>> others;
        for (int i = 0; i < 12; ++i) {
            auto other = std::make_unique<QProcess>();
            other->start(QStringLiteral("setpriv"),
                         {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("dbus-send"),
                          QStringLiteral("--bus=") + m_bus->address(), QStringLiteral("--print-reply"),
                          QStringLiteral("--reply-timeout=30000"), QStringLiteral("--dest=") + kService, kPath,
                          kInterface + QStringLiteral(".Apply"),
                          QStringLiteral("string:") + QString::fromUtf8(configText())});
            others.push_back(std::move(other));
        }
        // Those past their user's share are told at once; the rest wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::count_if(others.begin(), others.end(),
                          [](const auto &other) { return other->state() == QProcess::NotRunning; }) == 8,
            10000);
        for (const auto &other : others) {
            if (other->state() == QProcess::NotRunning)
                QVERIFY(other->readAllStandardError().contains("too many configurations"));
        }

        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Apply"));
        message.setArguments({QString::fromUtf8(configText())});
        QDBusPendingCallWatcher own(m_bus->control().asyncCall(message, 30000));
        QTest::qWait(300);
        QVERIFY2(!own.isFinished(), qPrintable(own.error().message()));
        QVERIFY(polkit(QStringLiteral("ReleaseHangingCalls"), {}));
        QTRY_VERIFY(own.isFinished());
        QVERIFY2(!own.isError(), qPrintable(own.error().message()));
        for (const auto &other : others)
            other->waitForFinished(5000);
    }

    void aDamagedStateFileLeavesTheEngineIdle_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("cut short") << configText().left(40);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not an object") << QByteArray("42");
        QTest::newRow("refused by the forwarder") << refusedConfigText();
    }

    void aDamagedStateFileLeavesTheEngineIdle()
    {
        QFETCH(QByteArray, contents);
        QFile file(statePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();

        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        QCOMPARE(state(), QStringLiteral("idle"));
        QVERIFY(!QFile::exists(statePath()));
        QCOMPARE(readFile(statePath() + QStringLiteral(".damaged")), contents);

        // And it takes a configuration as ever.
        const QByteArray config = configText();
        QCOMPARE(apply(config).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(readFile(statePath()), config);
    }

    // --config applies a file at start, without a bus, and keeps nothing.
    void aConfigFileConfiguresTheEngineWithoutABus()
    {
        const QString path = m_scratch->filePath(QStringLiteral("engine.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(configText());
        file.close();
        QString error;
        QVERIFY2(startEngine(&error, {QStringLiteral("--config"), path}, false), qPrintable(error));
        QVERIFY(!m_bus->owned(kService));
        QVERIFY(!QFile::exists(statePath()));
        QByteArray lastStatus;
        for (const QByteArray &message : m_notify->heard())
            if (message.startsWith("STATUS="))
                lastStatus = message;
        QVERIFY2(!lastStatus.isEmpty() && !lastStatus.startsWith("STATUS=idle"), lastStatus.constData());
        QVERIFY(stopEngine());

        // A file it cannot apply is an error, not an idle engine.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{");
        file.close();
        QVERIFY(!startEngine(&error, {QStringLiteral("--config"), path}, false));
        QVERIFY(m_engine->exitCode() != 0);
    }

    // A burst of blocked lookups: every one is counted, the last counters
    // always arrive, Blocked stays within 20 in any second and CountersChanged
    // comes at most every 500 ms.
    void blockedLookupsAreSignalledWithinTheirLimits()
    {
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        QCOMPARE(apply(configText()).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(call(QStringLiteral("WatchBlocked")).type(), QDBusMessage::ReplyMessage);
        SignalLog blocked(m_bus->control(), QStringLiteral("Blocked"));
        SignalLog counters(m_bus->control(), QStringLiteral("CountersChanged"));
        QVERIFY(blocked.connected() && counters.connected());

        // Bursts for longer than both limits' spans, so each has to hold.
        constexpr int kBursts = 6;
        constexpr int kPerBurst = 25;
        constexpr int kLookups = kBursts * kPerBurst;
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < kBursts; ++i) {
            QVERIFY(lookUp(kBlockedName, kPerBurst));
            QTest::qWait(250);
        }
        const qint64 took = burst.elapsed();

        const quint64 total = kLookups; // every one counted
        QTRY_VERIFY_WITH_TIMEOUT(
            !counters.messages.isEmpty() && counters.messages.last().arguments().value(0).toULongLong() == total, 3000);
        QTest::qWait(700); // nothing further is owed
        QCOMPARE(counters.messages.last().arguments().value(0).toULongLong(), total);
        for (qsizetype i = 1; i < counters.times.size(); ++i)
            QVERIFY2(counters.times[i] - counters.times[i - 1] >= 400, // the bus may bunch arrivals a little
                     qPrintable(QString::number(counters.times[i] - counters.times[i - 1])));

        qInfo("%d blocked lookups in %lld ms: %lld Blocked, %lld CountersChanged", kLookups, took,
              qlonglong(blocked.messages.size()), qlonglong(counters.messages.size()));
        const qsizetype seconds = (took + 100) / 1000 + 1;
        QVERIFY(!blocked.messages.isEmpty());
        QVERIFY2(blocked.messages.size() <= 20 * seconds,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(blocked.messages.size()).arg(took)));
        QVERIFY(blocked.messages.size() < kLookups);
        QVERIFY(blocked.messages.size() > 20); // the budget renews: a span, not a cap for ever
        QCOMPARE(blocked.messages.first().arguments().value(0).toString().chopped(
                     blocked.messages.first().arguments().value(0).toString().endsWith('.') ? 1 : 0),
                 kBlockedName);
        QCOMPARE(blocked.messages.first().arguments().value(1).toBool(), false);
    }

    // Tables come as open files: the engine, which cannot open the user's
    // home, keeps copies in its state directory, and they survive a restart.
    // A refused call writes nothing; a file that is not a regular one is
    // refused whole; a table left out later loses its copy.
    void tablesHandedOverAsOpenFilesAreKeptAndFiltered()
    {
        qDBusRegisterMetaType<halyard::engine::TableFiles>();
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        const QString tablePath = m_scratch->filePath(QStringLiteral("ads.bin"));
        QVERIFY(PrivateBus::write(tablePath, "# a list\n0.0.0.0 ads.tracked.example\nnot a name!\n"));
        Json config = Json::parse(configText().toStdString());
        config["blocklists"] = Json::array({"ads"});
        config["tables"] = Json::object({{"stevenblack_unified", "/home/someone/unreadable.bin"}});
        const QString copies = m_state->filePath(QStringLiteral("tables"));
        const auto applyWith = [&](const halyard::engine::TableFiles &files) {
            return call(QStringLiteral("ApplyWithTables"),
                        {QString::fromStdString(config.dump()), QVariant::fromValue(files)});
        };
        const auto opened = [](const QString &path) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            QDBusUnixFileDescriptor file(fd); // dups it
            ::close(fd);
            return file;
        };
        const auto trackersBlocked = [this] {
            const Json now = status();
            return now.is_object() ? now["trackers_blocked"].get<quint64>() : 0;
        };

        QVERIFY(allow({}));
        QCOMPARE(applyWith({{QStringLiteral("stevenblack_unified"), opened(tablePath)}}).errorName(), kNotAuthorized);
        QVERIFY(!QFileInfo::exists(copies));
        QVERIFY(allow({kAction}));

        int pipeEnds[2];
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        const QDBusMessage refused =
            applyWith({{QStringLiteral("stevenblack_unified"), QDBusUnixFileDescriptor(pipeEnds[0])}});
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        QCOMPARE(refused.errorName(), kFailed);
        QCOMPARE(state(), QStringLiteral("idle"));

        const QDBusMessage applied = applyWith({{QStringLiteral("stevenblack_unified"), opened(tablePath)}});
        QVERIFY2(applied.type() == QDBusMessage::ReplyMessage, qPrintable(applied.errorMessage()));
        const QString copy = copies + QStringLiteral("/stevenblack_unified.bin");
        QCOMPARE(readFile(copy), readFile(tablePath));
        QVERIFY(readFile(statePath()).contains(copy.toUtf8()));
        QCOMPARE(status()["skipped_table_lines"].get<quint64>(), quint64(1));
        QVERIFY(lookUp(QStringLiteral("ads.tracked.example"), 1));
        QCOMPARE(trackersBlocked(), quint64(1));

        QVERIFY(stopEngine());
        QVERIFY(!QFileInfo::exists(tablePath + QStringLiteral(".gone")) &&
                QFile::rename(tablePath, tablePath + QStringLiteral(".gone")));
        QVERIFY2(startEngine(&error), qPrintable(error));
        QVERIFY(lookUp(QStringLiteral("ads.tracked.example"), 1));
        QCOMPARE(trackersBlocked(), quint64(1)); // counters start again; the table came back from the copy

        config["blocklists"] = Json::array();
        const QDBusMessage without = applyWith({});
        QVERIFY2(without.type() == QDBusMessage::ReplyMessage, qPrintable(without.errorMessage()));
        QVERIFY(!QFileInfo::exists(copy));
    }

    // A blocked lookup names what someone looked up: it goes to callers polkit
    // allowed, each addressed alone, and never to others on the bus, even
    // those listening for it. A watcher that leaves is forgotten.
    void blockedLookupsGoOnlyToAllowedWatchers()
    {
        QString error;
        QVERIFY2(startEngine(&error), qPrintable(error));
        QCOMPARE(apply(configText()).type(), QDBusMessage::ReplyMessage);
        const QString bystanderName = QStringLiteral("bystander-") + m_scratch->path();
        const QString watcherName = QStringLiteral("watcher-") + m_scratch->path();
        QDBusConnection bystanderBus = QDBusConnection::connectToBus(m_bus->address(), bystanderName);
        QDBusConnection watcherBus = QDBusConnection::connectToBus(m_bus->address(), watcherName);
        QVERIFY(bystanderBus.isConnected() && watcherBus.isConnected());
        SignalLog bystander(bystanderBus, QStringLiteral("Blocked"));
        SignalLog watcher(watcherBus, QStringLiteral("Blocked"));
        QVERIFY(bystander.connected() && watcher.connected());
        const auto watch = [](QDBusConnection &bus) {
            return bus.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("WatchBlocked")),
                            QDBus::Block, 15000);
        };

        QVERIFY(allow({}));
        QCOMPARE(watch(bystanderBus).errorName(), QStringLiteral("org.halyard.Engine1.Error.NotAuthorized"));
        QVERIFY(allow({kAction}));
        QCOMPARE(watch(watcherBus).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(watch(watcherBus).type(), QDBusMessage::ReplyMessage); // twice is once

        QVERIFY(lookUp(kBlockedName, 3));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.messages.size(), qsizetype(3), 3000);
        QVERIFY(watcher.messages.first().arguments().value(0).toString().startsWith(kBlockedName));
        QTest::qWait(300);
        QCOMPARE(watcher.messages.size(), qsizetype(3));
        QVERIFY(bystander.messages.isEmpty());

        // The watcher leaves; the engine goes on answering and sends it nothing.
        QDBusConnection::disconnectFromBus(watcherName);
        QVERIFY(lookUp(kBlockedName, 2));
        QCOMPARE(m_engine->state(), QProcess::Running);
        QDBusConnection::disconnectFromBus(bystanderName);
    }
};

QTEST_GUILESS_MAIN(TestEngineControl)
#include "test_engine_control.moc"
