#pragma once

// The booted app in the panel's root view, past the consent gate, with the
// host's DNS bridge over the double of the system's DNS service and a tray
// channel that notes what the panel asks of the host.

#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"
#include "main.h"

#include "accessible_tree.h"
#include "root_view.h"
#include "screenshot.h"

#include "platform/method_channel.h"
#include "platform/preference_store.h"
#include "providers/engine_provider.h"
#include "providers/settings_provider.h"
#include "services/desktop/menu_bar_bridge.h"
#include "ui/bootstrap_controller.h"
#include "ui/ui_engine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

namespace halyard::test {

using halyard::host::DnsSettingsBridge;
using halyard::host::test::FakeDnsSettingsManager;

// The desktop adapter, noting a request to close instead of ending the test.
class RecordingDesktop : public DesktopServices {
public:
    int closeRequests = 0;
    void requestClose() override { ++closeRequests; }
};

struct BootedPanel {
    QTemporaryDir dir;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    UiEngine engine{QStringLiteral("halyard")};
    std::shared_ptr<FakeDnsSettingsManager> system = std::make_shared<FakeDnsSettingsManager>();
    std::unique_ptr<MethodChannel> dnsChannel;
    // The host's end of the tray channel: what the panel asks of the host.
    std::unique_ptr<MethodChannel> menuChannel;
    QStringList hostCalls;
    std::unique_ptr<QQuickView> view;
    EngineProvider *holder = nullptr;

    explicit BootedPanel(const QString &theme, const QString &language = QStringLiteral("en"))
    {
        halyard::test::activateAccessibility();
        auto prefs = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        prefs->setString(QStringLiteral("theme_mode"), theme);
        prefs->setString(QStringLiteral("locale"), language);
        prefs->setString(QStringLiteral("accepted_terms_version"),
                         QString::fromLatin1(SettingsProvider::kTermsVersion));
        engine.registerPreferenceStore(prefs);
        engine.registerDesktopServices(desktop);
        engine.run(halyard::halyardMain);
        dnsChannel =
            std::make_unique<MethodChannel>(engine.messenger(), QString::fromLatin1(DnsSettingsBridge::kChannel));
        DnsSettingsBridge::install(*dnsChannel, system);
        menuChannel = std::make_unique<MethodChannel>(engine.messenger(), QString::fromLatin1(MenuBarBridge::kChannel));
        menuChannel->setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            hostCalls << call.method;
            result.success();
        });
        view = halyard::test::showRootView(engine);
    }
    ~BootedPanel() { view.reset(); }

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

    // The theme fades in from the look the view started with; pictures wait for it.
    bool themeArrived() { return halyard::test::waitForBackdrop(view.get(), role("backdrop")); }

    QRectF sceneRect(const QString &name) const
    {
        const QQuickItem *it = item(name);
        return it ? it->mapRectToScene(QRectF(0, 0, it->width(), it->height())) : QRectF();
    }
};

} // namespace halyard::test
