#include "ui/app_shell.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "services/legal_links.h"
#include "ui/ui_engine.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQmlEngine>
#include <QRegularExpression>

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

QString AppShell::documentText(const QUrl &address) const
{
    const QString pagesDir = LegalLinks::installedPagesDir();
    if (pagesDir.isEmpty())
        return {};
    // Whatever origin the address names, the shipped copy sits at its path
    // under the pages folder; nothing outside that folder is read.
    const QString root = QFileInfo(pagesDir).canonicalFilePath();
    const QString file = address.isLocalFile()
                             ? address.toLocalFile()
                             : QDir(pagesDir).filePath(address.path().mid(1) + QStringLiteral("index.html"));
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return {};
    QFile page(canonical);
    // The pages are a few kilobytes; anything far larger is not one of them.
    if (page.size() > 1024 * 1024 || !page.open(QIODevice::ReadOnly))
        return {};
    QString html = QString::fromUtf8(page.readAll());
    const qsizetype bodyStart = html.indexOf(QStringLiteral("<body>"));
    const qsizetype bodyEnd = html.lastIndexOf(QStringLiteral("</body>"));
    if (bodyStart >= 0 && bodyEnd > bodyStart)
        html = html.mid(bodyStart + 6, bodyEnd - bodyStart - 6);
    // Links lead to other pages of the site, which the panel does not show.
    static const QRegularExpression links(QStringLiteral("</?a\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    html.remove(links);
    return html.trimmed();
}

QString AppShell::shortcutText(const QString &portable) const
{
    // Qt names the keys through the application's translator, which is ours.
    return QKeySequence(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText);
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
