/*
 * Builds the legal document addresses from the configured origin and the locale, and swaps them
 * for local pages while that origin is the placeholder.
 */
#include "services/legal_links.h"

#include "services/app_languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef HALYARD_LEGAL_ORIGIN
#error "HALYARD_LEGAL_ORIGIN comes from the build configuration"
#endif

namespace halyard {

QString LegalLinks::origin()
{
    return QStringLiteral(HALYARD_LEGAL_ORIGIN);
}

bool LegalLinks::isTurkish(const QString &locale)
{
    return AppLanguages::currentCode(locale) == QLatin1String("tr");
}

QUrl LegalLinks::terms(const QString &locale)
{
    // The trailing slash matters: openable() appends index.html straight to this path.
    return QUrl(origin() + (isTurkish(locale) ? QStringLiteral("/kosullar/") : QStringLiteral("/en/terms/")));
}

QUrl LegalLinks::privacy(const QString &locale)
{
    return QUrl(origin() + (isTurkish(locale) ? QStringLiteral("/gizlilik/") : QStringLiteral("/en/privacy/")));
}

QUrl LegalLinks::openable(const QUrl &address, const QString &pagesDir)
{
    // An empty pagesDir, which installedPagesDir() returns when it finds no directory, would make
    // QDir mean the current directory.
    if (hasRealOrigin() || pagesDir.isEmpty())
        return address;
    // The paths are the fixed ones above; nothing from outside reaches here.
    const QString page = QDir(pagesDir).filePath(address.path().mid(1) + QStringLiteral("index.html"));
    // For /en/terms/ the page is en/terms/index.html under pagesDir; mid(1) drops the leading
    // slash because filePath() returns an absolute path unchanged.
    return QFileInfo::exists(page) ? QUrl::fromLocalFile(QDir::cleanPath(page)) : address;
}

QString LegalLinks::installedPagesDir()
{
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/halyard/legal"));
    if (QFileInfo(installed).isDir())
        return QDir::cleanPath(installed);
#ifdef HALYARD_SOURCE_LEGAL_DIR
    if (QFileInfo(QStringLiteral(HALYARD_SOURCE_LEGAL_DIR)).isDir())
        return QStringLiteral(HALYARD_SOURCE_LEGAL_DIR);
#endif
    return {};
}

} // namespace halyard
