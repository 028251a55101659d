// The theme in "system" mode follows the desktop's appearance live: the
// settings portal on a private session bus (a real dbus-daemon with
// python3-dbusmock standing in for the portal) changes its colour scheme and
// the app's theme turns; without a portal the application palette decides.
// Reduced motion follows the portal's enable-animations the same way.

#include "fake_portal.h"

#include "main.h"
#include "ui/system_appearance.h"
#include "ui/ui_engine.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QTemporaryDir>

using namespace halyard;
using halyard::test::FakePortal;

// Each live case sets the portal's answers, starts a whole engine, then loads a small QML probe
// whose bindings mirror SystemAppearance and AppTheme, so the C++ side only reads plain
// properties. Announcements travel over D-Bus and arrive through the event loop, which is why the
// first check after each one polls instead of reading once. The cases share one portal and one
// temporary directory, so each sets the portal's starting answer before it creates its engine. The
// table-driven case needs no engine and tests the value parsing alone.
class TestSystemAppearance : public QObject {
    Q_OBJECT

    FakePortal m_portal;
    QTemporaryDir m_dir;

public:
    // Nothing in this class assigns it: it must be filled in before initTestCase hands it to the
    // portal.
    QString busAddress;

private slots:
    void initTestCase()
    {
        QString error;
        // A failure here makes Qt Test skip the remaining cases, so none runs without its portal.
        QVERIFY2(m_portal.start(busAddress, &error), qPrintable(error));
    }

    void enableAnimationsReadings_data()
    {
        QTest::addColumn<QVariant>("value");
        // An int rather than a bool, because the parser has three outcomes: reduced, not reduced
        // and no reading.
        QTest::addColumn<int>("reduced"); // -1: says nothing
        const auto wrapped = [](const QVariant &v) {
            // Builds a variant inside a variant, so the parser has to unwrap both layers to reach
            // the bool.
            return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(v))));
        };
        QTest::newRow("false asks for reduced motion") << QVariant(false) << 1;
        QTest::newRow("true does not") << QVariant(true) << 0;
        QTest::newRow("false in two variants") << wrapped(QVariant(false)) << 1;
        QTest::newRow("true in two variants") << wrapped(QVariant(true)) << 0;
        // A loose toBool() would turn both 0u and the string "false" into false and so report
        // reduced motion; these two rows demand that only a real bool counts.
        QTest::newRow("a number is no answer") << QVariant(0u) << -1;
        QTest::newRow("a string is no answer") << QVariant(QStringLiteral("false")) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
    }

    void enableAnimationsReadings()
    {
        QFETCH(QVariant, value);
        QFETCH(int, reduced);
        const std::optional<bool> read = SystemAppearance::reducedFromEnableAnimations(value);
        // For -1 the optional must be empty; for 0 or 1 it must hold a value. A mismatch returns
        // from the test here, before the value is compared.
        QCOMPARE(read.has_value(), reduced >= 0);
        if (read)
            QCOMPARE(*read, reduced == 1);
    }

    void reducedMotionFollowsThePortal()
    {
        // The desktop starts with animations off.
        QVERIFY(m_portal.answerRead(1, false));
        UiEngine engine(QStringLiteral("halyard"));
        // The two engine cases use different files in the shared directory, so a preference stored
        // by one does not reach the other.
        engine.registerPreferenceStore(std::make_shared<SettingsPreferenceStore>(m_dir.filePath("r.conf")));
        engine.run(halyard::halyardMain);
        QQmlComponent probe(&engine.qmlEngine());
        probe.setData("import QtQuick\nimport Halyard\n"
                      "QtObject { property bool still: SystemAppearance.reducedMotion\n"
                      "  property bool dark: SystemAppearance.dark }\n",
                      QUrl(QStringLiteral("qrc:/motion-probe.qml")));
        // The caller owns what create() returns. Declared after the engine and the component, the
        // object is destroyed before them.
        std::unique_ptr<QObject> motion(probe.create());
        QVERIFY2(motion, qPrintable(probe.errorString()));
        // No change has been announced yet, so this can only come from the value read at startup.
        QTRY_VERIFY(motion->property("still").toBool());
        QVERIFY(motion->property("dark").toBool());

        QVERIFY(m_portal.announceAnimations(true));
        QTRY_VERIFY(!motion->property("still").toBool());
        QVERIFY(m_portal.announceAnimations(false));
        QTRY_VERIFY(motion->property("still").toBool());
        // A change of colour scheme leaves motion alone.
        QVERIFY(m_portal.announce(2));
        QTRY_VERIFY(!motion->property("dark").toBool());
        // Animations were last announced as off, so still must hold its true value after the
        // scheme has visibly changed.
        QVERIFY(motion->property("still").toBool());
        QVERIFY(m_portal.announceAnimations(true));
        QTRY_VERIFY(!motion->property("still").toBool());
    }

    void theThemeTurnsWithThePortal()
    {
        QVERIFY(m_portal.answerRead(1));
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        UiEngine engine(QStringLiteral("halyard"));
        engine.registerPreferenceStore(std::make_shared<SettingsPreferenceStore>(m_dir.filePath("p.conf")));
        engine.run(halyard::halyardMain);
        QQmlComponent probe(&engine.qmlEngine());
        // The theme follows the desktop only once mode is "system", so the probe sets it on
        // completion. Reading dark beside light shows whether the theme and the appearance source
        // agree.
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
        // The theme is dark at this point. A window colour of 0xF4 per channel must turn it light
        // and 0x20 must turn it dark again, so the palette is tested in both directions.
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
    return halyard::test::runOnPrivateBus<TestSystemAppearance>(argc, argv);
}
#include "test_system_appearance.moc"
