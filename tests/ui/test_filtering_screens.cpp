// The booted app on a machine with Halyard's engine: the backend that filters
// queries is the one the holders see, so the settings rows and the DNS
// screen's sections that act only through the engine are shown on the real
// screens and act on the real holders. Pictured in both themes and in Arabic
// (<build>/screenshots). The engine's bus is a private one with no engine
// on it: these screens read what the backend is, not what it reports.

#include "booted_panel.h"
#include "route_stack.h"
#include "support/private_bus.h"

#include "providers/settings_provider.h"
#include "services/desktop/filtering_engine_backend.h"
#include "services/network_bridge.h"

#include <QQuickWindow>

using namespace halyard;
using namespace halyard::test;

namespace {

bool openRow(Panel &panel, const QString &row, const QString &route)
{
    QMetaObject::invokeMethod(panel.item(QStringLiteral("panelRows")), "forceLayout");
    panel.item(row)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(panel.view.get(), Qt::Key_Return);
    return settled(panel, 2) && currentRoute(panel) == route;
}

// "opened" once shown; "visible" until the closing transition ends, which
// is when focus goes back to the page.
bool sheetIs(Panel &panel, const char *property)
{
    QObject *page = routeStack(panel)->property("currentItem").value<QObject *>();
    QObject *sheet = page ? page->property("actionSheet").value<QObject *>() : nullptr;
    return sheet && sheet->property(property).toBool();
}

bool shown(Panel &panel, const QString &name)
{
    QQuickItem *item = panel.item(name);
    return item && item->isVisible();
}

} // namespace

class TestFilteringScreens : public QObject {
    Q_OBJECT

    PrivateBus m_bus;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        auto link = std::make_shared<EngineLink>(
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("filtering-screens")));
        // Linked to each booted UI engine's messenger as it comes.
        NetworkBridge::install(std::make_shared<NetworkBridge>(
            std::make_unique<FilteringEngineBackend>(SystemDns(MessengerLink()), link), MessengerLink()));
    }

    void theEngineOptionsAreShownAndAct_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("en");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("arabic") << QStringLiteral("dark") << QStringLiteral("ar");
    }

    void theEngineOptionsAreShownAndAct()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        const QString suffix = language == QLatin1String("ar") ? QStringLiteral("ar") : theme;
        Panel panel(theme, language);
        QVERIFY(panel.ready());
        panel.view->resize(272, 1100);
        QVERIFY(panel.themeArrived());
        QVERIFY(panel.holder->filtersQueries());
        QVERIFY(panel.holder->honoursAutoStart());
        const auto shoot = [&](const QString &name) {
            QVERIFY(waitForBehaviours(panel.view.get()));
            QTest::qWait(450);
            QVERIFY(!panel.shot(name + QStringLiteral("_") + suffix).isNull());
        };

        QVERIFY(openRow(panel, QStringLiteral("settingsRow"), QStringLiteral("/settings")));
        for (const QString &row :
             {QStringLiteral("domainRulesRow"), QStringLiteral("failureModeRow"), QStringLiteral("autoStartRow"),
              QStringLiteral("detailedLogRow"), QStringLiteral("persistActivityRow")})
            QVERIFY2(shown(panel, row), qPrintable(row));
        shoot(QStringLiteral("settings_filtering_live"));

        // The auto-start switch by keyboard reaches the stored setting.
        auto *settings = panel.engine.bootstrap()->scope()->read<SettingsProvider>();
        QVERIFY(settings);
        const bool autoStart = settings->autoStart();
        panel.item(QStringLiteral("autoStartRow"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(panel.view.get(), Qt::Key_Space);
        QTRY_COMPARE(settings->autoStart(), !autoStart);

        // The failure-mode row, whose value sits under its label on this
        // panel, opens its sheet by Enter and by the reader's press, and
        // Escape closes it; the reader's name carries the value too.
        QQuickItem *failureMode = panel.item(QStringLiteral("failureModeRow"));
        const QString name = failureMode->property("accessibleName").toString();
        QVERIFY2(name.endsWith(failureMode->property("value").toString()) && name.size() > 2, qPrintable(name));
        failureMode->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(panel.view.get(), Qt::Key_Return);
        QTRY_VERIFY(sheetIs(panel, "opened"));
        QTest::keyClick(panel.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!sheetIs(panel, "visible"));
        QCOMPARE(panel.view->activeFocusItem(), failureMode); // focus comes back to the row
        QAccessibleInterface *node = findAccessible(panel.view.get(), QAccessible::Button, name);
        QVERIFY(node);
        QVERIFY(pressAccessible(node));
        QTRY_VERIFY(sheetIs(panel, "opened"));
        QTest::keyClick(panel.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!sheetIs(panel, "visible"));

        QTest::keyClick(panel.view.get(), Qt::Key_Escape);
        QVERIFY(settled(panel, 1));

        QVERIFY(openRow(panel, QStringLiteral("dnsRow"), QStringLiteral("/dns")));
        for (const QString &section : {QStringLiteral("modeCard"), QStringLiteral("optionsCard")})
            QVERIFY2(shown(panel, section), qPrintable(section));
        shoot(QStringLiteral("dns_filtering_live"));
    }
};

QTEST_MAIN(TestFilteringScreens)
#include "test_filtering_screens.moc"
