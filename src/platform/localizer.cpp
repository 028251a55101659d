#include "platform/localizer.h"

#include "platform/log_categories.h"
#include "platform/plural_rules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace halyard {
namespace {
constexpr const char *kLocaleKey = "locale";

// Fills %1, %2, … in one pass, so an argument that itself holds "%2" is never
// mistaken for a placeholder.
QString fillArguments(const QString &text, const QVariantList &args)
{
    if (args.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit()) {
            qsizetype j = i + 1;
            int index = 0;
            while (j < text.size() && text[j].isDigit() && index < 100)
                index = index * 10 + text[j++].digitValue();
            if (index >= 1 && index <= args.size()) {
                out += args[index - 1].toString();
                i = j - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
} // namespace

Localizer::Localizer(std::shared_ptr<PreferenceStore> store, std::shared_ptr<const AssetReader> assets, QObject *parent)
    : QTranslator(parent), m_store(std::move(store)), m_assets(std::move(assets))
{}

QStringList Localizer::supportedLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("tr"), QStringLiteral("es"), QStringLiteral("pt"),
            QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("ru"), QStringLiteral("ar"),
            QStringLiteral("hi"), QStringLiteral("zh")};
}

QString Localizer::languageCodeOf(const QString &localeName)
{
    QString code = localeName.trimmed();
    const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    if (cut >= 0)
        code.truncate(cut);
    return code.toLower();
}

void Localizer::init(const QLocale &systemLocale)
{
    m_fallback = loadTable(QString::fromLatin1(kFallbackLanguage));
    const QStringList offered = supportedLanguages();
    QString chosen = QString::fromLatin1(kFallbackLanguage);
    const QString saved =
        languageCodeOf(m_store ? m_store->getString(QString::fromLatin1(kLocaleKey)).value_or(QString()) : QString());
    const QString system = languageCodeOf(systemLocale.name());
    if (offered.contains(saved))
        chosen = saved;
    else if (offered.contains(system))
        chosen = system;
    apply(chosen);
}

void Localizer::apply(const QString &code)
{
    m_language = code;
    m_current = code == QLatin1String(kFallbackLanguage) ? m_fallback : loadTable(code);
    // Through the property rather than the class: the command-line tool uses
    // this table too, and naming the GUI class would load the whole GUI
    // library (and X, fonts, D-Bus with it) into every run of it.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->inherits("QGuiApplication"))
        app->setProperty("layoutDirection", QVariant::fromValue(isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight));
    emit languageChanged();
}

QCoro::Task<void> Localizer::setLanguage(QString code)
{
    code = languageCodeOf(code);
    if (!supportedLanguages().contains(code))
        co_return;
    if (code != m_language)
        apply(code);
    if (m_store)
        co_await m_store->setString(QString::fromLatin1(kLocaleKey), code);
}

void Localizer::changeLanguage(const QString &code)
{
    // The UI does not wait for the store; a failed write keeps the language in memory.
    [](Localizer *self, QString c) -> QCoro::Task<void> {
        try {
            co_await self->setLanguage(c);
        } catch (const std::exception &e) {
            qCWarning(lcL10n, "could not remember the language: %s", e.what());
        }
    }(this, code);
}

Localizer::Table Localizer::loadTable(const QString &code) const
{
    Table table;
    if (!m_assets)
        return table;
    const auto bytes = m_assets->read(QStringLiteral("%1/%2.json").arg(QString::fromLatin1(kAssetFolder), code));
    if (!bytes)
        return table;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcL10n, "translation table %s is damaged: %s", qPrintable(code), qPrintable(error.errorString()));
        return table;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString() || it.value().isObject())
            table.insert(it.key(), it.value());
    }
    return table;
}

QString Localizer::pick(const QJsonValue &value, const QString &language, qint64 count)
{
    if (value.isString())
        return value.toString();
    const QJsonObject forms = value.toObject();
    const QString category = count < 0 ? QStringLiteral("other") : pluralCategoryName(pluralCategory(language, count));
    // An exact "=0"-style entry is not offered; a missing category uses "other".
    if (forms.value(category).isString())
        return forms.value(category).toString();
    return forms.value(QStringLiteral("other")).toString();
}

QString Localizer::lookup(const QString &key, qint64 count) const
{
    if (auto it = m_current.constFind(key); it != m_current.constEnd())
        return pick(it.value(), m_language, count);
    if (auto it = m_fallback.constFind(key); it != m_fallback.constEnd())
        return pick(it.value(), QString::fromLatin1(kFallbackLanguage), count);
    return QString();
}

bool Localizer::hasKey(const QString &key) const
{
    return m_current.contains(key) || m_fallback.contains(key);
}

QString Localizer::translate(const char *, const char *sourceText, const char *, int n) const
{
    // An empty answer tells Qt to show the source text itself.
    return lookup(QString::fromUtf8(sourceText), n);
}

QString Localizer::text(const QString &key, const QVariantList &args) const
{
    return fillArguments(hasKey(key) ? lookup(key, -1) : key, args);
}

QString Localizer::plural(const QString &key, qint64 count, const QVariantList &args) const
{
    QString result = hasKey(key) ? lookup(key, count) : key;
    result.replace(QLatin1String("%n"), locale().toString(count));
    return fillArguments(result, args);
}

QString Localizer::formatDecimal(double value, int decimals) const
{
    return locale().toString(value, 'f', decimals);
}

} // namespace halyard
