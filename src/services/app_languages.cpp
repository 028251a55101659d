#include "services/app_languages.h"

#include "platform/localizer.h"

#include <QHash>

namespace halyard {

const std::vector<AppLanguages::Language> &AppLanguages::supported()
{
    static const std::vector<Language> languages{
        {QStringLiteral("en"), QStringLiteral("English")},  {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("es"), QStringLiteral("Español")},  {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("fr"), QStringLiteral("Français")}, {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},  {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},    {QStringLiteral("zh"), QStringLiteral("简体中文")},
    };
    return languages;
}

QString AppLanguages::currentCode(const QString &locale)
{
    // The two-letter codes the IANA language subtag registry marks deprecated
    // with a preferred successor. Systems still hand these out (Java and
    // older glibc locales use "iw" and "in").
    static const QHash<QString, QString> successors{
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    const QString code = Localizer::languageCodeOf(locale);
    return successors.value(code, code);
}

QString AppLanguages::labelOf(const QString &locale)
{
    const QString code = currentCode(locale);
    for (const auto &language : supported()) {
        if (language.code == code)
            return language.label;
    }
    return code;
}

} // namespace halyard
