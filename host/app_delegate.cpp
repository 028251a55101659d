#include "app_delegate.h"

#include "dns_settings_bridge.h"
#include "file_dns_settings_manager.h"
#include "pkexec_runner.h"
#include "resolved_dns_settings_manager.h"

#include "main.h"
#include "platform/desktop_services.h"
#include "platform/preference_store.h"
#include "ui/ui_engine.h"

namespace halyard::host {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent), m_menuBar(std::make_unique<MenuBarController>()) {}

AppDelegate::~AppDelegate()
{
    // The panel's view belongs to the engine's QML engine: close it first.
    m_menuBar.reset();
    m_dnsChannel.reset();
    m_engine.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_engine = std::make_unique<UiEngine>(QStringLiteral("halyard"));
    m_engine->registerPreferenceStore(std::make_shared<SettingsPreferenceStore>());
    m_engine->registerDesktopServices(std::make_shared<DesktopServices>());
    m_engine->run(halyard::halyardMain);
    m_dnsChannel =
        std::make_unique<MethodChannel>(m_engine->messenger(), QString::fromLatin1(DnsSettingsBridge::kChannel));
    // The saved configuration in the user's config directory; "enabled" from
    // systemd-resolved on the system bus; approval through pkexec.
    DnsSettingsBridge::install(*m_dnsChannel, std::make_shared<ResolvedDnsSettingsManager>(
                                                  FileDnsSettingsManager::defaultPath(), ResolvedReaderOptions{},
                                                  std::make_shared<PkexecRunner>()));
    m_menuBar->attach(*m_engine);
}

} // namespace halyard::host
