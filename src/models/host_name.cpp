#include "models/host_name.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace halyard {

bool isHostName(const QString &value)
{
    if (!QHostAddress(value).isNull())
        return true;
    QString name = value.endsWith(QLatin1Char('.')) ? value.chopped(1) : value;
    bool ascii = true;
    for (const QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        name = QString::fromLatin1(QUrl::toAce(name));
    if (name.isEmpty() || name.size() > 253)
        return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    for (const QString &part : name.split(QLatin1Char('.'))) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

std::optional<QString> customResolverProblem(const QString &dohUrl, const QString &dotHost)
{
    if (dohUrl.isEmpty() && dotHost.isEmpty())
        return QStringLiteral("customResolverEmpty");
    if (!dohUrl.isEmpty()) {
        // Strict: a space or a stray character is a typo, not something to
        // percent-encode into a URL the user never meant.
        const QUrl url(dohUrl, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !isHostName(url.host()))
            return QStringLiteral("customDohUrlInvalid");
    }
    if (!dotHost.isEmpty() && !isHostName(dotHost))
        return QStringLiteral("customDotHostInvalid");
    return std::nullopt;
}

} // namespace halyard
