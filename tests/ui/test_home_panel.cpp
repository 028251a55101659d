// The home panel as the booted app shows it, in the real renderer: every
// engine state in both themes and in Arabic, the guidance and error notices
// as the real engine produces them against the host's DNS bridge and the
// double of the system's DNS service, and the panel driven by keyboard and
// through the accessibility interfaces a screen reader uses. Pictures go to
// <build>/screenshots for review.

#include "booted_panel.h"

#include "providers/dns_settings_provider.h"
#include "providers/profiles_provider.h"
#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using halyard::host::test::FakeDnsSettingsManager;

namespace {

using Home = halyard::test::BootedPanel;

} // namespace

class TestHomePanel : public QObject {
    Q_OBJECT

private slots:
    void everyStateInBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << "dark"
                              << "en";
        QTest::newRow("light") << "light"
                               << "en";
        QTest::newRow("arabic") << "dark"
                                << "ar";
    }
    void everyStateInBothThemes()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        Home home(theme, language);
        QVERIFY(home.ready());
        const bool rightToLeft = language == QLatin1String("ar");
        const QColor backdrop = home.role("backdrop");
        QVERIFY(backdrop.isValid());
        // The status text wears the state's role of this theme's palette.
        const QHash<QString, const char *> statusRole{
            {QStringLiteral("off"), "textSecondary"},      {QStringLiteral("preparing"), "statusWarning"},
            {QStringLiteral("starting"), "statusWarning"}, {QStringLiteral("on"), "statusGood"},
            {QStringLiteral("stopping"), "statusWarning"}, {QStringLiteral("error"), "statusError"}};
        QQuickItem *status = home.item(QStringLiteral("statusText"));
        QQuickItem *toggleRow = home.item(QStringLiteral("toggleRow"));
        QVERIFY(status && toggleRow);

        // The theme fades from the look the view started in to this one; the
        // pictures are taken once it has arrived.
        QTRY_COMPARE(QColor(home.view->grabWindow().pixel(2, home.view->height() - 3)), backdrop);

        const QString suffix = rightToLeft ? QStringLiteral("ar") : theme;
        const QList<EngineState> states{EngineState::off, EngineState::preparing, EngineState::starting,
                                        EngineState::on,  EngineState::stopping,  EngineState::error};
        for (EngineState state : states) {
            emit home.backend().stateChanged(state);
            QTRY_COMPARE(home.holder->state(), state);
            const QString key = QStringLiteral("panel_") + engineStateName(state);
            QCOMPARE(status->property("text").toString(), QCoreApplication::translate("PanelHome", key.toUtf8()));
            // Nothing to press while the engine is on its way.
            const bool busy =
                state == EngineState::preparing || state == EngineState::starting || state == EngineState::stopping;
            QCOMPARE(toggleRow->isEnabled(), !busy);
            const QImage image = home.shot(QStringLiteral("home_%1_%2").arg(engineStateName(state), suffix));
            // The theme reached the whole panel, edge to edge.
            QCOMPARE(QColor(image.pixel(2, image.height() - 3)), backdrop);
            QCOMPARE(status->property("color").value<QColor>(), home.role(statusRole.value(engineStateName(state))));

            // The mark and the state never overlap, and swap sides right to left.
            const QRectF mark = home.sceneRect(QStringLiteral("panelWordmark"));
            const QRectF text = home.sceneRect(QStringLiteral("statusText"));
            QVERIFY2(!mark.intersects(text), qPrintable(QStringLiteral("%1: mark %2..%3, status %4..%5")
                                                            .arg(key)
                                                            .arg(mark.left())
                                                            .arg(mark.right())
                                                            .arg(text.left())
                                                            .arg(text.right())));
            QCOMPARE(mark.center().x() > text.center().x(), rightToLeft);
        }
        // Chevrons point the way the rows lead.
        const QQuickItem *chevron = home.item(QStringLiteral("dnsRow"))->findChild<QQuickItem *>("rowChevron");
        QCOMPARE(chevron->property("name").toString(),
                 rightToLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"));
        emit home.backend().stateChanged(EngineState::off);
    }

    // The resolver and network rows read the holders' records through the shell.
    void rowsShowTheResolverAndTheActiveProfile()
    {
        Home home(QStringLiteral("dark"));
        QVERIFY(home.ready());
        auto *dns = home.engine.bootstrap()->scope()->read<DnsSettingsProvider>();
        auto *profiles = home.engine.bootstrap()->scope()->read<ProfilesProvider>();
        auto value = [&](const char *row) {
            const QQuickItem *item = home.item(QLatin1String(row));
            const QQuickItem *text = item ? item->findChild<QQuickItem *>(QStringLiteral("rowValue")) : nullptr;
            return text ? text->property("text").toString() : QStringLiteral("<missing>");
        };
        QCOMPARE(value("dnsRow"), dns->providerName());
        QCOMPARE(value("networkRow"), profiles->active().name);

        halyard::test::await(dns->setProvider(QStringLiteral("cloudflare")));
        QTRY_COMPARE(value("dnsRow"), QStringLiteral("Cloudflare"));
        CompatibilityProfile other = profiles->active();
        other.id = QStringLiteral("other");
        other.name = QStringLiteral("Somewhere Else");
        profiles->setActive(other);
        QTRY_COMPARE(value("networkRow"), QStringLiteral("Somewhere Else"));
    }

    void quitAsksTheDesktopToClose()
    {
        Home home(QStringLiteral("dark"));
        QVERIFY(home.ready());
        QQuickItem *quit = home.item(QStringLiteral("quitRow"));
        QVERIFY(quit);
        const QPointF centre = quit->mapToScene(QPointF(quit->width() / 2, quit->height() / 2));
        QTest::mouseClick(home.view.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(home.desktop->closeRequests, 1);
    }

    void noticesAsTheEngineRaisesThem_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void noticesAsTheEngineRaisesThem()
    {
        QFETCH(QString, theme);
        Home home(theme);
        QVERIFY(home.ready());
        QQuickItem *guidance = home.item(QStringLiteral("guidanceNotice"));
        QQuickItem *error = home.item(QStringLiteral("errorNotice"));
        QVERIFY(guidance && error && !guidance->isVisible() && !error->isVisible());
        QQuickItem *action = guidance->findChild<QQuickItem *>(QStringLiteral("noticeAction"));

        // Starting and waiting for the user's approval, which the user opens
        // from the notice.
        QVERIFY(halyard::test::await(home.holder->start()));
        QTRY_VERIFY(guidance->isVisible());
        QVERIFY(!error->isVisible());
        QVERIFY(action->isVisible());
        QCOMPARE(action->property("text").toString(), QCoreApplication::translate("PanelHome", "openSystemSettings"));
        // A screen reader and the keyboard press it as a click does (counted
        // after the engine's own one opening per start).
        QTRY_VERIFY_WITH_TIMEOUT(home.system->approvalsOpened >= 1, 6000);
        const int opened = home.system->approvalsOpened;
        QVERIFY(halyard::test::pressAccessible(
            halyard::test::findAccessible(home.view.get(), QAccessible::Button, action->property("text").toString())));
        QTRY_COMPARE(home.system->approvalsOpened, opened + 1);
        action->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(home.view.get(), Qt::Key_Return);
        QTRY_COMPARE(home.system->approvalsOpened, opened + 2);
        home.shot(QStringLiteral("home_guidance_") + theme);
        // While the host's own prompt is open there is nothing to press.
        home.system->guidanceKey = QStringLiteral("linuxDnsApproval");
        QTRY_VERIFY(!action->isVisible());
        home.system->guidanceKey.reset();
        halyard::test::await(home.holder->stop());
        QTRY_COMPARE(home.holder->state(), EngineState::off);
        QTRY_VERIFY(!guidance->isVisible());

        // The system refuses to save the configuration (a fresh one: the same
        // configuration again would not be saved at all).
        home.system->saved.reset();
        home.system->saveError = DnsSettingsError{QStringLiteral("the configuration is read-only"),
                                                  QStringLiteral("NEConfigurationErrorDomain"), 9};
        QVERIFY(!halyard::test::await(home.holder->start()));
        QTRY_VERIFY(error->isVisible());
        const QQuickItem *message = error->findChild<QQuickItem *>(QStringLiteral("noticeMessage"));
        QVERIFY(message->property("text").toString().contains(QLatin1String("read-only")));
        home.shot(QStringLiteral("home_error_") + theme);
        emit home.backend().stateChanged(EngineState::off);
    }

    // The longest guidance is shown whole; the panel scrolls, and Quit can
    // still be reached and pressed.
    void aLongNoticeIsShownWholeAndQuitStaysReachable()
    {
        Home home(QStringLiteral("dark"));
        QVERIFY(home.ready());
        home.system->saved.reset();
        home.system->guidanceKey = QStringLiteral("linuxDnsResolvConfBypass");
        QVERIFY(!halyard::test::await(home.holder->start()));
        QCOMPARE(home.holder->state(), EngineState::error);
        QQuickItem *error = home.item(QStringLiteral("errorNotice"));
        QTRY_VERIFY(error->isVisible());
        const QQuickItem *message = error->findChild<QQuickItem *>(QStringLiteral("noticeMessage"));
        QCOMPARE(message->property("text").toString(),
                 QCoreApplication::translate("PanelHome", "linuxDnsResolvConfBypass"));
        QVERIFY(!message->property("truncated").toBool());
        QVERIFY(message->property("lineCount").toInt() >= 4);
        // Protect is offered again.
        QVERIFY(home.item(QStringLiteral("toggleRow"))->isEnabled());
        QVERIFY(home.themeArrived());
        home.shot(QStringLiteral("home_long_notice"));

        // The error is an alert, so a screen reader says it as it appears.
        QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(message))->role(),
                 QAccessible::AlertMessage);
        // The rows are taller than the panel now, and Quit is still in view
        // without scrolling; the last row scrolls into view on focus.
        QQuickItem *scroll = home.item(QStringLiteral("panelScroll"));
        QVERIFY(scroll->property("contentHeight").toReal() > scroll->height());
        const QRectF panel(QPointF(0, 0), QSizeF(home.view->size()));
        QVERIFY(panel.contains(home.sceneRect(QStringLiteral("quitRow"))));
        QQuickItem *settings = home.item(QStringLiteral("settingsRow"));
        settings->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(home.sceneRect(QStringLiteral("settingsRow")).bottom() <=
                    home.sceneRect(QStringLiteral("panelScroll")).bottom() + 0.5);
        home.shot(QStringLiteral("home_long_notice_scrolled"));
        QQuickItem *quit = home.item(QStringLiteral("quitRow"));
        quit->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(home.view.get(), Qt::Key_Return);
        QTRY_COMPARE(home.desktop->closeRequests, 1);
        emit home.backend().stateChanged(EngineState::off);
    }

    // What a screen reader finds and can do: every control has a role, its
    // visible text with its value as its name, and a press action that does
    // what a click does.
    void everyControlWorksThroughTheAccessibilityInterfaces()
    {
        Home home(QStringLiteral("dark"));
        QVERIFY(home.ready());
        QSignalSpy routes(home.item(QStringLiteral("panelHome")), SIGNAL(openRoute(QString)));
        QWindow *window = home.view.get();
        const QStringList buttons = halyard::test::accessibleNames(window, QAccessible::Button);
        for (const QString &name :
             {QStringLiteral("Protect"), QStringLiteral("DNS: Quad9"), QStringLiteral("Diagnostics\u2026"),
              QStringLiteral("Auto-fix\u2026"), QStringLiteral("Settings\u2026"), QStringLiteral("Quit Halyard")})
            QVERIFY2(buttons.contains(name), qPrintable(name + QStringLiteral(" not in ") + buttons.join(", ")));

        const QList<std::pair<QString, QString>> rows{
            {QStringLiteral("DNS: Quad9"), QStringLiteral("/dns")},
            {QStringLiteral("Diagnostics\u2026"), QStringLiteral("/diagnostics")},
            {QStringLiteral("Auto-fix\u2026"), QStringLiteral("/autofix")},
            {QStringLiteral("Settings\u2026"), QStringLiteral("/settings")}};
        for (const auto &[name, route] : rows) {
            QVERIFY2(halyard::test::pressAccessible(halyard::test::findAccessible(window, QAccessible::Button, name)),
                     qPrintable(name));
            QCOMPARE(routes.size() > 0 ? routes.takeLast().value(0).toString() : QString(), route);
        }
        // The network row, named by the active profile.
        const QString network = home.item(QStringLiteral("networkRow"))->property("label").toString() +
                                QStringLiteral(" ") +
                                home.item(QStringLiteral("networkRow"))->property("value").toString();
        QVERIFY(halyard::test::pressAccessible(halyard::test::findAccessible(window, QAccessible::Button, network)));
        QCOMPARE(routes.takeLast().value(0).toString(), QStringLiteral("/profiles"));

        // Protect starts the engine; while it is on its way the row says so
        // and pressing it does what a click does: nothing.
        // (The row, not the orb, which carries the same name.)
        const auto toggleRow = [&home] {
            return QAccessible::queryAccessibleInterface(home.item(QStringLiteral("toggleRow")));
        };
        QAccessibleInterface *protect = toggleRow();
        QCOMPARE(protect->text(QAccessible::Name), QStringLiteral("Protect"));
        QVERIFY(halyard::test::pressAccessible(protect));
        QTRY_COMPARE(home.holder->state(), EngineState::starting);
        protect = toggleRow();
        QCOMPARE(protect->text(QAccessible::Description), QStringLiteral("Starting\u2026"));
        QVERIFY(halyard::test::pressAccessible(protect));
        QTest::qWait(50);
        QCOMPARE(home.holder->state(), EngineState::starting);
        halyard::test::await(home.holder->stop());

        QVERIFY(halyard::test::pressAccessible(
            halyard::test::findAccessible(window, QAccessible::Button, QStringLiteral("Quit Halyard"))));
        QTRY_COMPARE(home.desktop->closeRequests, 1);
    }

    // Tab and the arrows move through the controls with a visible ring,
    // Enter presses, Escape hides the panel, Ctrl+Q quits.
    void theKeyboardReachesEverything()
    {
        Home home(QStringLiteral("dark"));
        QVERIFY(home.ready());
        QSignalSpy routes(home.item(QStringLiteral("panelHome")), SIGNAL(openRoute(QString)));
        QQuickWindow *window = home.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto focused = [window] { return halyard::test::activeFocusName(window); };

        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("shieldOrb"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("toggleRow"));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("dnsRow"));
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focused(), QStringLiteral("dnsRow"));
        // The ring is drawn where the focus is.
        const QQuickItem *ring =
            home.item(QStringLiteral("dnsRow"))->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());
        QVERIFY(home.themeArrived());
        home.shot(QStringLiteral("home_keyboard_focus"));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(routes.size() > 0 ? routes.takeLast().value(0).toString() : QString(), QStringLiteral("/dns"));
        // The DNS screen opened on top; Escape comes back to the row it was opened from.
        QObject *stack = home.view->rootObject()->findChild<QObject *>(QStringLiteral("routeStack"));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        QTRY_COMPARE(focused(), QStringLiteral("dnsRow"));
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("toggleRow"));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(home.holder->state(), EngineState::starting);
        halyard::test::await(home.holder->stop());

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(home.hostCalls.contains(QStringLiteral("close")));
        QCOMPARE(home.desktop->closeRequests, 0);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(home.desktop->closeRequests, 1);
    }
};

QTEST_MAIN(TestHomePanel)
#include "test_home_panel.moc"
