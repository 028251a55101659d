#include "ui/qml_registration.h"

#include "platform/log_categories.h"
#include "providers/activity_provider.h"
#include "providers/auto_fix_provider.h"
#include "providers/diagnostics_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"
#include "providers/tour_provider.h"
#include "ui/system_appearance.h"
#include "ui/ui_engine.h"
#include "ui/widgets/shield_orb_painter.h"

#include <QQmlEngine>

namespace halyard {
namespace {

template <typename Holder> QObject *holderFor(QQmlEngine *, QJSEngine *js)
{
    UiEngine *engine = UiEngine::of(js);
    if (!engine || !engine->bootstrap() || !engine->bootstrap()->scope()) {
        qCWarning(lcUi, "a state holder was read before the services were ready");
        return nullptr;
    }
    QObject *holder = engine->bootstrap()->scope()->read<Holder>();
    QQmlEngine::setObjectOwnership(holder, QQmlEngine::CppOwnership);
    return holder;
}

template <typename T> QObject *owned(T *object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    const char *uri = "Halyard.Core";
    qmlRegisterSingletonType<Localizer>(uri, 1, 0, "Localizer", [](QQmlEngine *, QJSEngine *js) -> QObject * {
        UiEngine *engine = UiEngine::of(js);
        return engine ? owned(engine->localizer()) : nullptr;
    });
    qmlRegisterSingletonType<BootstrapController>(uri, 1, 0, "Bootstrap", [](QQmlEngine *, QJSEngine *js) -> QObject * {
        UiEngine *engine = UiEngine::of(js);
        return engine ? owned(engine->bootstrap()) : nullptr;
    });
    qmlRegisterSingletonType<SystemAppearance>(uri, 1, 0, "SystemAppearance",
                                               [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                                                   // One per engine, owned by it.
                                                   return new SystemAppearance(engine);
                                               });
    qmlRegisterType<ShieldOrbPainter>(uri, 1, 0, "OrbPainter");
    qmlRegisterType<ShieldIcon>(uri, 1, 0, "ShieldIcon");
    qmlRegisterSingletonType<TourProvider>(uri, 1, 0, "TourProvider", holderFor<TourProvider>);
    qmlRegisterSingletonType<SettingsProvider>(uri, 1, 0, "SettingsProvider", holderFor<SettingsProvider>);
    qmlRegisterSingletonType<ActivityProvider>(uri, 1, 0, "ActivityProvider", holderFor<ActivityProvider>);
    qmlRegisterSingletonType<DnsSettingsProvider>(uri, 1, 0, "DnsSettingsProvider", holderFor<DnsSettingsProvider>);
    qmlRegisterSingletonType<ProfilesProvider>(uri, 1, 0, "ProfilesProvider", holderFor<ProfilesProvider>);
    qmlRegisterSingletonType<ProtectionProvider>(uri, 1, 0, "ProtectionProvider", holderFor<ProtectionProvider>);
    qmlRegisterSingletonType<EngineProvider>(uri, 1, 0, "EngineProvider", holderFor<EngineProvider>);
    qmlRegisterSingletonType<DiagnosticsProvider>(uri, 1, 0, "DiagnosticsProvider", holderFor<DiagnosticsProvider>);
    qmlRegisterSingletonType<AutoFixProvider>(uri, 1, 0, "AutoFixProvider", holderFor<AutoFixProvider>);
}

} // namespace halyard
