#pragma once

#include "platform/asset_reader.h"
#include "platform/preference_store.h"

#include <QHash>
#include <QJsonValue>
#include <QLocale>
#include <QTranslator>
#include <QVariantList>

#include <memory>

namespace halyard {

// The localisation layer. Translation tables are the JSON assets
// "assets/translations/<code>.json": a key maps to a text, or to an object of
// CLDR plural forms ("zero", "one", "two", "few", "many", "other"). Texts take
// positional arguments %1, %2, … filled in order, and %n for a plural count.
//
// Installed as the application's translator, so qsTr("key") in QML and tr()
// in C++ both resolve keys; a text that is not a key comes back unchanged.
class Localizer : public QTranslator {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ isRightToLeft NOTIFY languageChanged)
    Q_PROPERTY(QStringList supportedLanguages READ supportedLanguages CONSTANT)

public:
    static constexpr const char *kFallbackLanguage = "en";
    static constexpr const char *kAssetFolder = "assets/translations";

    Localizer(std::shared_ptr<PreferenceStore> store, std::shared_ptr<const AssetReader> assets,
              QObject *parent = nullptr);

    // The language at launch: the saved "locale", else the system's language
    // when it is offered, else English.
    void init(const QLocale &systemLocale = QLocale::system());

    static QStringList supportedLanguages();
    // The language code of a locale text ("pt_BR", "tr-TR", "de") in lower case.
    static QString languageCodeOf(const QString &localeName);

    QString language() const { return m_language; }
    bool isRightToLeft() const { return m_language == QLatin1String("ar"); }
    QLocale locale() const { return QLocale(m_language); }

    // Takes effect at once and is remembered under "locale". A language that
    // is not offered changes nothing. The completion fails if the store does.
    QCoro::Task<void> setLanguage(QString code);
    Q_INVOKABLE void changeLanguage(const QString &code);

    Q_INVOKABLE QString text(const QString &key, const QVariantList &args = {}) const;
    Q_INVOKABLE QString plural(const QString &key, qint64 count, const QVariantList &args = {}) const;
    Q_INVOKABLE QString formatDecimal(double value, int decimals) const;
    Q_INVOKABLE bool hasKey(const QString &key) const;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

signals:
    void languageChanged();

private:
    using Table = QHash<QString, QJsonValue>;
    Table loadTable(const QString &code) const;
    QString lookup(const QString &key, qint64 count) const;
    static QString pick(const QJsonValue &value, const QString &language, qint64 count);
    void apply(const QString &code);

    std::shared_ptr<PreferenceStore> m_store;
    std::shared_ptr<const AssetReader> m_assets;
    QString m_language = QString::fromLatin1(kFallbackLanguage);
    Table m_current;
    Table m_fallback;
};

} // namespace halyard
