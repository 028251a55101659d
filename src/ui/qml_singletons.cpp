// How QML gets its singletons: each is looked up through the engine that asks,
// so the state holders come from that engine's provider scope (created lazily
// on first read), and the localizer and bootstrap are the engine's own.

#include "platform/log_categories.h"
#include "providers/activity_provider.h"
#include "providers/auto_fix_provider.h"
#include "providers/diagnostics_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/licences_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"
#include "providers/tour_provider.h"
#include "ui/qml_foreign.h"
#include "ui/system_appearance.h"
#include "ui/ui_engine.h"

#include <QQmlEngine>

#include <type_traits>

namespace halyard {
namespace {

// The engine keeps its hands off what it is given: the scope or the UI engine owns it.
template <typename T> T *borrowed(T *object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

template <typename Holder> Holder *holderFor(QJSEngine *js)
{
    // Qt 6.4 builds a default-constructible singleton itself instead of asking create().
    static_assert(!std::is_default_constructible_v<Holder>);
    UiEngine *engine = UiEngine::of(js);
    if (!engine || !engine->bootstrap() || !engine->bootstrap()->scope()) {
        qCWarning(lcUi, "a state holder was read before the services were ready");
        return nullptr;
    }
    return borrowed(engine->bootstrap()->scope()->read<Holder>());
}

} // namespace

TourProvider *TourProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<TourProvider>(engine);
}
SettingsProvider *SettingsProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<SettingsProvider>(engine);
}
ActivityProvider *ActivityProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<ActivityProvider>(engine);
}
DnsSettingsProvider *DnsSettingsProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<DnsSettingsProvider>(engine);
}
ProfilesProvider *ProfilesProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<ProfilesProvider>(engine);
}
ProtectionProvider *ProtectionProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<ProtectionProvider>(engine);
}
EngineProvider *EngineProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<EngineProvider>(engine);
}
DiagnosticsProvider *DiagnosticsProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<DiagnosticsProvider>(engine);
}
AutoFixProvider *AutoFixProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<AutoFixProvider>(engine);
}
LicencesProvider *LicencesProvider::create(QQmlEngine *, QJSEngine *engine)
{
    return holderFor<LicencesProvider>(engine);
}

Localizer *LocalizerForeign::create(QQmlEngine *, QJSEngine *js)
{
    UiEngine *engine = UiEngine::of(js);
    return engine ? borrowed(engine->localizer()) : nullptr;
}

BootstrapController *BootstrapController::create(QQmlEngine *, QJSEngine *js)
{
    static_assert(!std::is_default_constructible_v<BootstrapController>);
    UiEngine *engine = UiEngine::of(js);
    return engine ? borrowed(engine->bootstrap()) : nullptr;
}

SystemAppearance *SystemAppearance::create(QQmlEngine *engine, QJSEngine *)
{
    static_assert(!std::is_default_constructible_v<SystemAppearance>);
    return new SystemAppearance(engine);
}

} // namespace halyard
