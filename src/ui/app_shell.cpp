#include "ui/app_shell.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "services/legal_links.h"
#include "ui/ui_engine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace halyard {

AppShell *AppShell::create(QQmlEngine *, QJSEngine *js)
{
    UiEngine *engine = UiEngine::of(js);
    if (!engine)
        return nullptr;
    // One per engine, owned by it; QML must not delete it.
    auto *shell = engine->findChild<AppShell *>(QString(), Qt::FindDirectChildrenOnly);
    if (!shell)
        shell = new AppShell(*engine, engine);
    QQmlEngine::setObjectOwnership(shell, QQmlEngine::CppOwnership);
    return shell;
}

AppShell::AppShell(UiEngine &engine, QObject *parent)
    : QObject(parent), m_engine(engine), m_menuBar(MessengerLink(&engine.appMessenger()))
{}

bool AppShell::openUrl(const QUrl &url)
{
    if (const auto desktop = m_engine.desktop())
        return desktop->openUrl(url);
    return DesktopServices().openUrl(url);
}

QString AppShell::language() const
{
    return m_engine.localizer() ? m_engine.localizer()->language() : QStringLiteral("en");
}

QUrl AppShell::termsUrl() const
{
    return LegalLinks::openable(LegalLinks::terms(language()));
}

QUrl AppShell::privacyUrl() const
{
    return LegalLinks::openable(LegalLinks::privacy(language()));
}

void AppShell::closePanel()
{
    startDetached(m_menuBar.requestClose(), lcUi, "the panel could not be closed");
}

void AppShell::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace halyard
