// The home panel as the booted app shows it, in the real renderer: every
// engine state in both themes, and the guidance and error notices as the real
// engine produces them against the host's DNS bridge and the double of the
// system's DNS service. Pictures go to <build>/screenshots for review.

#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"
#include "main.h"

#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/profiles_provider.h"
#include "screenshot.h"
#include "support/await.h"
#include "ui/ui_engine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard;
using namespace halyard::host;
using halyard::host::test::FakeDnsSettingsManager;

namespace {

// The desktop adapter, noting a request to close instead of ending the test.
class RecordingDesktop : public DesktopServices {
public:
    int closeRequests = 0;
    void requestClose() override { ++closeRequests; }
};

struct Home {
    QTemporaryDir dir;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    UiEngine engine{QStringLiteral("halyard")};
    std::shared_ptr<FakeDnsSettingsManager> system = std::make_shared<FakeDnsSettingsManager>();
    std::unique_ptr<MethodChannel> dnsChannel;
    std::unique_ptr<QQuickView> view;
    EngineProvider *holder = nullptr;

    explicit Home(const QString &theme)
    {
        auto prefs = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        prefs->setString(QStringLiteral("theme_mode"), theme);
        prefs->setString(QStringLiteral("locale"), QStringLiteral("en"));
        engine.registerPreferenceStore(prefs);
        engine.registerDesktopServices(desktop);
        engine.run(halyard::halyardMain);
        dnsChannel =
            std::make_unique<MethodChannel>(engine.messenger(), QString::fromLatin1(DnsSettingsBridge::kChannel));
        DnsSettingsBridge::install(*dnsChannel, system);
        view = std::make_unique<QQuickView>(&engine.qmlEngine(), nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(272, 428);
        view->setSource(UiEngine::rootUrl());
        view->show();
    }
    ~Home() { view.reset(); }

    bool ready()
    {
        if (!QTest::qWaitForWindowExposed(view.get()))
            return false;
        if (!QTest::qWaitFor([this] { return item("panelHome") != nullptr; }, 10000))
            return false;
        holder = engine.bootstrap()->scope()->read<EngineProvider>();
        return holder != nullptr;
    }

    QQuickItem *item(const QString &name) const { return view->rootObject()->findChild<QQuickItem *>(name); }
    // A colour role of the theme's active palette, as the QML theme defines it.
    QColor role(const char *name)
    {
        QQmlComponent probe(&engine.qmlEngine());
        probe.setData("import QtQuick\nimport Halyard\nQtObject { property ThemePalette palette: AppTheme.current }\n",
                      QUrl(QStringLiteral("qrc:/theme_probe.qml")));
        std::unique_ptr<QObject> theme(probe.create());
        QObject *palette = theme ? theme->property("palette").value<QObject *>() : nullptr;
        return palette ? palette->property(name).value<QColor>() : QColor();
    }
    EngineBackend &backend() { return engine.bootstrap()->scope()->services().bridge->backend(); }

    QImage shot(const QString &name) { return halyard::test::saveScreenshot(view.get(), name); }
};

} // namespace

class TestHomePanel : public QObject {
    Q_OBJECT

private slots:
    void everyStateInBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void everyStateInBothThemes()
    {
        QFETCH(QString, theme);
        Home home(theme);
        QVERIFY(home.ready());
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

        const QList<EngineState> states{EngineState::off, EngineState::preparing, EngineState::starting,
                                        EngineState::on,  EngineState::stopping,  EngineState::error};
        for (EngineState state : states) {
            emit home.backend().stateChanged(state);
            QTRY_COMPARE(home.holder->state(), state);
            const QString key = QStringLiteral("panel_") + engineStateName(state);
            QCOMPARE(status->property("text").toString(), QCoreApplication::translate("PanelHome", key.toUtf8()));
            QCOMPARE(toggleRow->isEnabled(), state != EngineState::stopping);
            const QImage image = home.shot(QStringLiteral("home_%1_%2").arg(engineStateName(state), theme));
            // The theme reached the whole panel, edge to edge.
            QCOMPARE(QColor(image.pixel(2, image.height() - 3)), backdrop);
            QCOMPARE(status->property("color").value<QColor>(), home.role(statusRole.value(engineStateName(state))));
        }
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

        // Starting and waiting for the user's approval.
        QVERIFY(halyard::test::await(home.holder->start()));
        QTRY_VERIFY(guidance->isVisible());
        QVERIFY(!error->isVisible());
        home.shot(QStringLiteral("home_guidance_") + theme);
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
};

QTEST_MAIN(TestHomePanel)
#include "test_home_panel.moc"
