#include "platform/short_text.h"

namespace halyard {

QString elided(const QString &text, qsizetype limit, QStringView ellipsis)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit - ellipsis.size()).append(ellipsis);
}

QString shortErrorText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return elided(text, 80, u"...");
}

} // namespace halyard
