// The theme in "system" mode follows the desktop's appearance live: the
// settings portal on a private session bus (a real dbus-daemon with
// python3-dbusmock standing in for the portal) changes its colour scheme and
// the app's theme turns; without a portal the application palette decides.

#include "main.h"
#include "ui/system_appearance.h"
#include "ui/ui_engine.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard;

namespace {

// dbus-daemon with the session configuration, and the portal's Settings
// interface on it, answering Read with the scheme the test sets.
class FakePortal {
public:
    ~FakePortal()
    {
        for (QProcess *p : {&m_portal, &m_daemon}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    // Listens at `address`, which the process's session-bus variable already
    // names: Qt reads that variable once, before any test runs.
    bool start(const QString &address, QString *error)
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + address,
                        QStringLiteral("--print-address=1")});
        const QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            return fail(error, QStringLiteral("dbus-daemon printed no address"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_portal.setProcessEnvironment(env);
        m_portal.setProcessChannelMode(QProcess::MergedChannels);
        m_portal.start(QStringLiteral(HALYARD_SYSTEM_PYTHON),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                        QStringLiteral("org.freedesktop.portal.Desktop"),
                        QStringLiteral("/org/freedesktop/portal/desktop"),
                        QStringLiteral("org.freedesktop.portal.Settings")});
        if (!m_portal.waitForStarted(5000))
            return fail(error, QStringLiteral("cannot run python3-dbusmock"));
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("portal-control")));
        const auto owned = [this] {
            return m_bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
        };
        if (QTest::qWaitFor([&] { return owned() || m_portal.state() == QProcess::NotRunning; }, 20000) && owned())
            return true;
        if (m_portal.state() == QProcess::NotRunning)
            return fail(error, QStringLiteral("dbusmock exited: ") + QString::fromUtf8(m_portal.readAll()));
        return fail(error, QStringLiteral("the fake portal never took its name"));
    }

    QString address() const { return m_address; }

    // Read answers `scheme` from now on (as the portal does: a variant in a variant).
    bool answerRead(uint scheme)
    {
        return mock(QStringLiteral("AddMethod"),
                    {QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"), QStringLiteral("ss"),
                     QStringLiteral("v"), QStringLiteral("ret = dbus.UInt32(%1, variant_level=2)").arg(scheme)});
    }

    // The portal's SettingChanged, with the value as the portal wraps it.
    bool announce(uint scheme)
    {
        return mock(
            QStringLiteral("EmitSignal"),
            {QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
             QVariant::fromValue(QVariantList{
                 QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                 QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)))))})});
    }

private:
    bool mock(const QString &method, const QVariantList &args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(args);
        const QDBusMessage reply = m_bus->call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qWarning() << method << reply.errorMessage();
        return reply.type() != QDBusMessage::ErrorMessage;
    }
    static bool fail(QString *error, const QString &why)
    {
        *error = why;
        return false;
    }

    QProcess m_daemon;
    QProcess m_portal;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace

class TestSystemAppearance : public QObject {
    Q_OBJECT

    FakePortal m_portal;
    QTemporaryDir m_dir;

public:
    QString busAddress;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_portal.start(busAddress, &error), qPrintable(error));
    }

    void theThemeTurnsWithThePortal()
    {
        QVERIFY(m_portal.answerRead(1));
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        UiEngine engine(QStringLiteral("halyard"));
        engine.registerPreferenceStore(std::make_shared<SettingsPreferenceStore>(m_dir.filePath("p.conf")));
        engine.run(halyard::halyardMain);
        QQmlComponent probe(&engine.qmlEngine());
        probe.setData("import QtQuick\nimport Halyard\n"
                      "QtObject { property bool light: AppTheme.isLight; property bool dark: SystemAppearance.dark\n"
                      "  Component.onCompleted: AppTheme.mode = \"system\" }\n",
                      QUrl(QStringLiteral("qrc:/probe.qml")));
        std::unique_ptr<QObject> theme(probe.create());
        QVERIFY2(theme, qPrintable(probe.errorString()));

        QTRY_VERIFY(theme->property("dark").toBool());
        QVERIFY(!theme->property("light").toBool());

        // The user switches the desktop to light: the portal says so.
        QVERIFY(m_portal.announce(2));
        QTRY_VERIFY(theme->property("light").toBool());
        QVERIFY(!theme->property("dark").toBool());

        // And back to dark.
        QVERIFY(m_portal.announce(1));
        QTRY_VERIFY(!theme->property("light").toBool());

        // No preference: the application palette decides, and its changes count.
        QVERIFY(m_portal.announce(0));
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
        QGuiApplication::setPalette(light);
        QTRY_VERIFY(theme->property("light").toBool());
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QGuiApplication::setPalette(dark);
        QTRY_VERIFY(!theme->property("light").toBool());
    }
};

int main(int argc, char **argv)
{
    // The private bus's address must be in place before the application
    // exists: the platform may open the session bus while starting.
    QTemporaryDir busDir;
    const QString address = QStringLiteral("unix:path=") + busDir.filePath(QStringLiteral("bus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QGuiApplication app(argc, argv);
    TestSystemAppearance test;
    test.busAddress = address;
    return QTest::qExec(&test, argc, argv);
}
#include "test_system_appearance.moc"
