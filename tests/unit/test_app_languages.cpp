#include "platform/localizer.h"
#include "services/app_languages.h"
#include "services/legal_links.h"

#include <QtTest>

using namespace halyard;

class TestAppLanguages : public QObject {
    Q_OBJECT

private slots:
    void theOfferedLanguagesMatchTheTranslations()
    {
        QStringList codes;
        for (const auto &language : AppLanguages::supported()) {
            codes << language.code;
            QVERIFY(QFile::exists(QStringLiteral(":/assets/translations/%1.json").arg(language.code)));
        }
        QCOMPARE(codes, (QStringList{"en", "tr", "es", "pt", "fr", "de", "ru", "ar", "hi", "zh"}));
        QCOMPARE(codes, Localizer::supportedLanguages());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("label");
        QTest::newRow("Turkish in Turkey") << "tr_TR"
                                           << "Türkçe";
        QTest::newRow("tag form") << "tr-TR"
                                  << "Türkçe";
        QTest::newRow("German") << "de"
                                << "Deutsch";
        QTest::newRow("Brazilian Portuguese") << "pt_BR"
                                              << "Português";
        QTest::newRow("Chinese, Traditional script") << "zh_Hant_TW"
                                                     << "简体中文";
        QTest::newRow("Arabic") << "ar_EG.UTF-8"
                                << "العربية";
        QTest::newRow("iw is Hebrew, not offered") << "iw"
                                                   << "he";
        QTest::newRow("in is Indonesian") << "in_ID"
                                          << "id";
        QTest::newRow("ji is Yiddish") << "ji"
                                       << "yi";
        QTest::newRow("jw is Javanese") << "jw"
                                        << "jv";
        QTest::newRow("mo is Romanian") << "mo"
                                        << "ro";
        QTest::newRow("capitals") << "EN_us"
                                  << "English";
        QTest::newRow("not offered") << "sv_SE"
                                     << "sv";
    }

    void labels()
    {
        QFETCH(QString, locale);
        QFETCH(QString, label);
        QCOMPARE(AppLanguages::labelOf(locale), label);
    }

    void legalLinks_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("privacy");
        QTest::newRow("Turkish") << "tr"
                                 << "/kosullar/"
                                 << "/gizlilik/";
        QTest::newRow("Turkish in Cyprus") << "tr_CY"
                                           << "/kosullar/"
                                           << "/gizlilik/";
        QTest::newRow("German") << "de_DE"
                                << "/en/terms/"
                                << "/en/privacy/";
        QTest::newRow("English") << "en"
                                 << "/en/terms/"
                                 << "/en/privacy/";
        QTest::newRow("Hebrew by its old code") << "iw"
                                                << "/en/terms/"
                                                << "/en/privacy/";
    }

    void legalLinks()
    {
        QFETCH(QString, locale);
        QFETCH(QString, terms);
        QFETCH(QString, privacy);
        const QString origin = LegalLinks::origin();
        QVERIFY(origin.startsWith(QLatin1String("https://")));
        QVERIFY(!origin.endsWith(QLatin1Char('/')));
        QCOMPARE(LegalLinks::terms(locale), QUrl(origin + terms));
        QCOMPARE(LegalLinks::privacy(locale), QUrl(origin + privacy));
        QVERIFY(LegalLinks::terms(locale).isValid());
        QCOMPARE(LegalLinks::terms(locale).scheme(), QStringLiteral("https"));
    }
};

QTEST_GUILESS_MAIN(TestAppLanguages)
#include "test_app_languages.moc"
