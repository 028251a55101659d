#include "services/legal_links.h"

#include "services/app_languages.h"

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
    return QUrl(origin() + (isTurkish(locale) ? QStringLiteral("/kosullar/") : QStringLiteral("/en/terms/")));
}

QUrl LegalLinks::privacy(const QString &locale)
{
    return QUrl(origin() + (isTurkish(locale) ? QStringLiteral("/gizlilik/") : QStringLiteral("/en/privacy/")));
}

} // namespace halyard
