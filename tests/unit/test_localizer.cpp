/*
 * Drives a Localizer against small in-memory tables and checks its start language, its fallbacks,
 * the filling in of arguments, counts and decimals, and what a language change saves. Tests that
 * need a Localizer build one from store() and tables() and call init() before they query it.
 * pluralCategories calls the plural rule functions directly. shippedTablesMatchEnglish leaves the
 * in-memory tables aside and compares the real translation assets with the English one.
 */
#include "platform/localizer.h"
#include "platform/plural_rules.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;

namespace {

// Translation tables held in memory, standing in for the shipped assets.
class TableAssets : public AssetReader {
public:
    // Keyed by the whole asset path, such as assets/translations/tr.json, because read() compares
    // the full string.
    QHash<QString, QByteArray> files;
    std::optional<QByteArray> read(const QString &path) const override
    {
        auto it = files.constFind(path);
        // A path without an entry gives nullopt, which stays distinct from a file that exists but
        // is empty.
        if (it == files.constEnd())
            return std::nullopt;
        return it.value();
    }
};

// Each table is shaped for certain tests: only English has onlyEnglish, Turkish swaps the two
// arguments, German lacks the plural key, and Russian exists but does not parse. Each call builds
// a new object, so tests share no tables.
std::shared_ptr<TableAssets> tables()
{
    auto assets = std::make_shared<TableAssets>();
    assets->files.insert(QStringLiteral("assets/translations/en.json"), R"({
        "greeting": "Hello",
        "onlyEnglish": "English only",
        "twoArgs": "%1 then %2",
        "tests": {"one": "%n test", "other": "%n tests"}
    })");
    assets->files.insert(QStringLiteral("assets/translations/tr.json"), R"({
        "greeting": "Merhaba",
        "twoArgs": "%2 sonra %1",
        "tests": {"one": "%n test", "other": "%n test"}
    })");
    assets->files.insert(QStringLiteral("assets/translations/de.json"), R"({"greeting": "Hallo"})");
    // The Arabic forms are bare category names without %n, so the text that comes back names the
    // category that was picked.
    assets->files.insert(QStringLiteral("assets/translations/ar.json"), R"({"greeting": "مرحبا",
        "tests": {"zero": "zero", "one": "one", "two": "two", "few": "few", "many": "many", "other": "other"}})");
    assets->files.insert(QStringLiteral("assets/translations/ru.json"), "{ this is damaged");
    return assets;
}

// The placeholders a text carries, counted, so a translation that drops,
// repeats or renumbers an argument differs from the English text.
QMap<QString, int> placeholdersOf(const QString &text)
{
    // The digits match greedily, so %12 counts as one placeholder and not as %1 followed by a 2.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+|n)"));
    QMap<QString, int> found;
    // captured(0) keeps the percent sign, so "%1 and %2 or %1" gives {%1: 2, %2: 1}.
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        ++found[it.next().captured(0)];
    return found;
}

// A shipped table, read from the same asset path the localizer reads.
QJsonObject shippedTable(const QString &code)
{
    // A missing file and damaged JSON both end as an empty object, since a failed parse gives a
    // null document. Callers therefore need only test isEmpty().
    const auto bytes =
        AssetReader().read(QStringLiteral("%1/%2.json").arg(QString::fromLatin1(Localizer::kAssetFolder), code));
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

} // namespace

class TestLocalizer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the settings files p1.conf, p2.conf and so on, so no test or data row sees a locale
    // saved by an earlier one.
    int m_counter = 0;

    // A null savedLocale, the default, leaves the locale key unset; any other string is saved. The
    // write is awaited so that the value is in place before a Localizer is built on the store.
    std::shared_ptr<SettingsPreferenceStore> store(const QString &savedLocale = {})
    {
        auto s = std::make_shared<SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)));
        if (!savedLocale.isNull())
            test::await(s->setString(QStringLiteral("locale"), savedLocale));
        return s;
    }

private slots:
    // The rows follow the order of preference: saved locale, then system locale, then English. A
    // region is dropped on the way, so tr_TR gives tr and de_AT gives de.
    void launchLanguage_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved wins over system")
            << QStringLiteral("tr") << QStringLiteral("de_DE") << QStringLiteral("tr");
        QTest::newRow("saved with region")
            << QStringLiteral("tr_TR") << QStringLiteral("en_US") << QStringLiteral("tr");
        QTest::newRow("nothing saved: system offered") << QString() << QStringLiteral("de_AT") << QStringLiteral("de");
        // xx is saved but not offered, so it must be passed over and ar_EG decides.
        QTest::newRow("saved not offered: system")
            << QStringLiteral("xx") << QStringLiteral("ar_EG") << QStringLiteral("ar");
        QTest::newRow("neither offered: English") << QString() << QStringLiteral("ja_JP") << QStringLiteral("en");
    }

    void launchLanguage()
    {
        QFETCH(QString, saved);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        Localizer localizer(store(saved), tables());
        // The system locale is passed in, so the result does not depend on the machine that runs
        // the test.
        localizer.init(QLocale(system));
        QCOMPARE(localizer.language(), expected);
    }

    void lookupFallsBackToEnglishThenToTheTextItself()
    {
        Localizer localizer(store(QStringLiteral("tr")), tables());
        localizer.init();
        QCOMPARE(localizer.text(QStringLiteral("greeting")), QStringLiteral("Merhaba"));
        QCOMPARE(localizer.text(QStringLiteral("onlyEnglish")), QStringLiteral("English only"));
        QCOMPARE(localizer.text(QStringLiteral("Not a key at all")), QStringLiteral("Not a key at all"));

        // The same through Qt's translation path that qsTr() uses.
        QCoreApplication::installTranslator(&localizer);
        // The tables know no contexts, so "Any" must not keep the key from being found.
        QCOMPARE(QCoreApplication::translate("Any", "greeting"), QStringLiteral("Merhaba"));
        QCOMPARE(QCoreApplication::translate("Any", "Verbatim text"), QStringLiteral("Verbatim text"));
        // Turkish puts 3 in "other" and %n becomes the count. The English table would have given
        // "3 tests", so the result also shows which table answered.
        QCOMPARE(QCoreApplication::translate("Any", "tests", nullptr, 3), QStringLiteral("3 test"));
        QCoreApplication::removeTranslator(&localizer);
    }

    void aDamagedTableFallsBackToEnglish()
    {
        Localizer localizer(store(QStringLiteral("ru")), tables());
        localizer.init();
        // language() reports the chosen language even though its table cannot be parsed; only the
        // lookups fall back.
        QCOMPARE(localizer.language(), QStringLiteral("ru"));
        QCOMPARE(localizer.text(QStringLiteral("greeting")), QStringLiteral("Hello"));
    }

    // Arguments must be filled in one pass. Replacing one after the other would turn "%1 then %2"
    // with {"%2", "x"} first into "%2 then %2" and then into "x then x".
    void positionalArgumentsAreFilledInOrder()
    {
        Localizer localizer(store(QStringLiteral("en")), tables());
        localizer.init();
        QCOMPARE(localizer.text(QStringLiteral("twoArgs"), {QStringLiteral("a"), QStringLiteral("b")}),
                 QStringLiteral("a then b"));
        // An argument that looks like a placeholder stays as it is.
        QCOMPARE(localizer.text(QStringLiteral("twoArgs"), {QStringLiteral("%2"), QStringLiteral("x")}),
                 QStringLiteral("%2 then x"));
        // The Turkish text is "%2 sonra %1", so the same arguments a and b now come out in
        // reverse: numbers decide, not the order of appearance.
        test::await(localizer.setLanguage(QStringLiteral("tr")));
        QCOMPARE(localizer.text(QStringLiteral("twoArgs"), {QStringLiteral("a"), QStringLiteral("b")}),
                 QStringLiteral("b sonra a"));
    }

    void pluralCategories_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("en") << "en" << QList<qint64>{0, 1, 2} << QStringList{"other", "one", "other"};
        QTest::newRow("tr") << "tr" << QList<qint64>{0, 1, 5} << QStringList{"other", "one", "other"};
        // French counts 0 as singular, and a whole million has the category "many".
        QTest::newRow("fr") << "fr" << QList<qint64>{0, 1, 2, 1000000} << QStringList{"one", "one", "other", "many"};
        QTest::newRow("pt") << "pt" << QList<qint64>{0, 1, 2} << QStringList{"one", "one", "other"};
        QTest::newRow("es") << "es" << QList<qint64>{0, 1, 2, 2000000} << QStringList{"other", "one", "other", "many"};
        QTest::newRow("hi") << "hi" << QList<qint64>{0, 1, 2} << QStringList{"one", "one", "other"};
        // Russian goes by the last digits: 21 is "one" and 22 is "few", but 11, 12 and 111 end in
        // 11 or 12 and are "many".
        QTest::newRow("ru") << "ru" << QList<qint64>{1, 2, 5, 11, 12, 21, 22, 25, 111}
                            << QStringList{"one", "few", "many", "many", "many", "one", "few", "many", "many"};
        // From 3 on, Arabic goes by the last two digits: 3 to 10 are "few", 11 to 99 "many", 100
        // and 102 "other", and 111 is "many" again.
        QTest::newRow("ar") << "ar" << QList<qint64>{0, 1, 2, 3, 10, 11, 99, 100, 102, 111}
                            << QStringList{"zero", "one",  "two",   "few",   "few",
                                           "many", "many", "other", "other", "many"};
        QTest::newRow("zh") << "zh" << QList<qint64>{0, 1, 2} << QStringList{"other", "other", "other"};
    }

    void pluralCategories()
    {
        QFETCH(QString, language);
        QFETCH(QList<qint64>, counts);
        QFETCH(QStringList, categories);
        // counts and categories are parallel lists, so each row must give both the same length.
        for (int i = 0; i < counts.size(); ++i)
            QCOMPARE(pluralCategoryName(pluralCategory(language, counts[i])), categories[i]);
    }

    void pluralFormsComeFromTheCurrentTable()
    {
        Localizer localizer(store(QStringLiteral("en")), tables());
        localizer.init();
        QCOMPARE(localizer.plural(QStringLiteral("tests"), 1), QStringLiteral("1 test"));
        QCOMPARE(localizer.plural(QStringLiteral("tests"), 4), QStringLiteral("4 tests"));
        test::await(localizer.setLanguage(QStringLiteral("ar")));
        QCOMPARE(localizer.plural(QStringLiteral("tests"), 2), QStringLiteral("two"));
        QCOMPARE(localizer.plural(QStringLiteral("tests"), 11), QStringLiteral("many"));
        // German has no plural table of its own: English forms, English rule.
        test::await(localizer.setLanguage(QStringLiteral("de")));
        QCOMPARE(localizer.plural(QStringLiteral("tests"), 1), QStringLiteral("1 test"));
    }

    // A key missing from a table falls back to English without a word, and a
    // lost placeholder or plural form shows a wrong text: every shipped table
    // carries exactly the English keys, in the same shapes.
    void shippedTablesMatchEnglish_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString &code : Localizer::supportedLanguages()) {
            // English is what the others are measured against, so it gets no row. The rest come
            // from supportedLanguages(), so a newly offered language is checked without a change
            // here.
            if (code != QLatin1String(Localizer::kFallbackLanguage))
                QTest::newRow(qPrintable(code)) << code;
        }
    }

    // Mismatches are collected and reported together at the end, so one run shows all that is
    // found for a language. The first loop walks the English keys, the second looks for keys that
    // English lacks.
    void shippedTablesMatchEnglish()
    {
        QFETCH(QString, language);
        const QJsonObject english = shippedTable(QString::fromLatin1(Localizer::kFallbackLanguage));
        const QJsonObject table = shippedTable(language);
        QVERIFY(!english.isEmpty());
        QVERIFY2(!table.isEmpty(), "the table is missing, damaged or empty");

        // The plural categories this language's rule picks; each needs a form of its own.
        QSet<QString> categories;
        // The samples reach the special cases of the rules. Russian yields "one", "few" and "many"
        // from them, Chinese only "other", and a category that is not reached is not demanded.
        for (qint64 n : {0, 1, 2, 3, 5, 11, 21, 22, 25, 100, 101, 102, 111, 1000000})
            categories.insert(pluralCategoryName(pluralCategory(language, n)));

        QStringList problems;
        for (auto it = english.begin(); it != english.end(); ++it) {
            const QJsonValue translated = table.value(it.key());
            // Undefined means the key is absent. A key holding JSON null gets past this and is
            // reported below as the wrong type.
            if (translated.isUndefined()) {
                problems << it.key() + QStringLiteral(": missing");
                continue;
            }
            QMap<QString, int> expected;
            bool mayDropCount = false;
            QStringList forms;
            if (it.value().isString()) {
                if (!translated.isString()) {
                    problems << it.key() + QStringLiteral(": not a text");
                    continue;
                }
                expected = placeholdersOf(it.value().toString());
                forms << translated.toString();
            } else {
                if (!translated.isObject()) {
                    problems << it.key() + QStringLiteral(": not a plural object");
                    continue;
                }
                const QJsonObject englishForms = it.value().toObject();
                // The English "other" form sets the pattern for every translated form: "%n tests"
                // expects {%n: 1}.
                expected = placeholdersOf(englishForms.value(QStringLiteral("other")).toString());
                // "One test" may leave the count out wherever English does.
                for (const QJsonValue form : englishForms)
                    mayDropCount = mayDropCount || !form.toString().contains(QLatin1String("%n"));
                const QJsonObject translatedForms = translated.toObject();
                for (const QString &category : categories) {
                    if (!translatedForms.value(category).isString())
                        problems << it.key() + QStringLiteral(": no \"") + category + QLatin1Char('"');
                }
                // Forms beyond the required categories are checked too. One that is not a string
                // turns into an empty text here and is reported as empty.
                for (const QJsonValue form : translatedForms)
                    forms << form.toString();
            }
            for (const QString &form : forms) {
                QMap<QString, int> found = placeholdersOf(form);
                // Supplies the count that a form was allowed to leave out. If English has "One
                // test" and "%n tests", a translated form without placeholders goes from {} to
                // {%n: 1} and matches, while a lost %1 would still differ.
                if (found != expected && mayDropCount && !found.contains(QStringLiteral("%n")))
                    found.insert(QStringLiteral("%n"), 1);
                // Tested before the placeholders, because an empty form would match an English
                // text that has none.
                if (form.trimmed().isEmpty())
                    problems << it.key() + QStringLiteral(": empty");
                else if (found != expected)
                    problems << it.key() + QStringLiteral(": placeholders differ from English in \"") + form +
                                    QLatin1Char('"');
            }
        }
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (!english.contains(it.key()))
                problems << it.key() + QStringLiteral(": not an English key");
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void decimalsFollowTheUiLanguage()
    {
        Localizer localizer(store(QStringLiteral("en")), tables());
        localizer.init();
        QCOMPARE(localizer.formatDecimal(1234.5, 1), QStringLiteral("1,234.5"));
        test::await(localizer.setLanguage(QStringLiteral("de")));
        // German swaps the two separators. Its table holds only a greeting, so they follow from
        // the language and not from the table.
        QCOMPARE(localizer.formatDecimal(1234.5, 1), QStringLiteral("1.234,5"));
    }

    void changingTheLanguageTakesEffectAtOnceAndIsSaved()
    {
        auto prefs = store();
        Localizer localizer(prefs, tables());
        localizer.init(QLocale(QStringLiteral("en_US")));
        // Set up after init(), so the count of 1 belongs to setLanguage() alone.
        QSignalSpy changed(&localizer, &Localizer::languageChanged);

        test::await(localizer.setLanguage(QStringLiteral("ar")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(localizer.language(), QStringLiteral("ar"));
        QVERIFY(localizer.isRightToLeft());
        QCOMPARE(localizer.text(QStringLiteral("greeting")), QStringLiteral("مرحبا"));
        QCOMPARE(prefs->getString(QStringLiteral("locale")).value_or(QString()), QStringLiteral("ar"));

        // A language that is not offered changes nothing and saves nothing.
        test::await(localizer.setLanguage(QStringLiteral("ja")));
        QCOMPARE(localizer.language(), QStringLiteral("ar"));
        QCOMPARE(prefs->getString(QStringLiteral("locale")).value_or(QString()), QStringLiteral("ar"));

        // The next launch starts in the saved language.
        Localizer next(prefs, tables());
        // The system locale would give English, so "ar" can only come from the shared store.
        next.init(QLocale(QStringLiteral("en_US")));
        QCOMPARE(next.language(), QStringLiteral("ar"));
    }
};

// Provides a main() with a QCoreApplication but no GUI. The .moc include has to follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLocalizer)
#include "test_localizer.moc"
