#include "platform/plural_rules.h"

namespace halyard {

PluralCategory pluralCategory(const QString &lang, qint64 n)
{
    const qint64 i = n < 0 ? -n : n;
    const qint64 mod10 = i % 10;
    const qint64 mod100 = i % 100;
    const bool millions = i != 0 && i % 1000000 == 0;

    if (lang == QLatin1String("zh"))
        return PluralCategory::Other;
    if (lang == QLatin1String("en") || lang == QLatin1String("de") || lang == QLatin1String("tr"))
        return i == 1 ? PluralCategory::One : PluralCategory::Other;
    if (lang == QLatin1String("hi"))
        return i <= 1 ? PluralCategory::One : PluralCategory::Other;
    if (lang == QLatin1String("es")) {
        if (i == 1)
            return PluralCategory::One;
        return millions ? PluralCategory::Many : PluralCategory::Other;
    }
    if (lang == QLatin1String("fr") || lang == QLatin1String("pt")) {
        if (i <= 1)
            return PluralCategory::One;
        return millions ? PluralCategory::Many : PluralCategory::Other;
    }
    if (lang == QLatin1String("ru")) {
        if (mod10 == 1 && mod100 != 11)
            return PluralCategory::One;
        if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14))
            return PluralCategory::Few;
        return PluralCategory::Many;
    }
    if (lang == QLatin1String("ar")) {
        if (i == 0)
            return PluralCategory::Zero;
        if (i == 1)
            return PluralCategory::One;
        if (i == 2)
            return PluralCategory::Two;
        if (mod100 >= 3 && mod100 <= 10)
            return PluralCategory::Few;
        if (mod100 >= 11)
            return PluralCategory::Many;
        return PluralCategory::Other;
    }
    return i == 1 ? PluralCategory::One : PluralCategory::Other;
}

QString pluralCategoryName(PluralCategory category)
{
    switch (category) {
    case PluralCategory::Zero: return QStringLiteral("zero");
    case PluralCategory::One: return QStringLiteral("one");
    case PluralCategory::Two: return QStringLiteral("two");
    case PluralCategory::Few: return QStringLiteral("few");
    case PluralCategory::Many: return QStringLiteral("many");
    case PluralCategory::Other: break;
    }
    return QStringLiteral("other");
}

} // namespace halyard
