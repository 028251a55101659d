#include "platform/short_text.h"

namespace halyard {

QString elided(const QString &text, qsizetype limit, qsizetype kept, QStringView ellipsis)
{
    if (text.size() <= limit)
        return text;
    return text.left(kept).append(ellipsis);
}

QString shortErrorText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return elided(text, 80, 77, u"...");
}

} // namespace halyard
