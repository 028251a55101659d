// The licence catalogue against the build: every library the installed
// programs link (their NEEDED entries, as readelf shows them) and every font
// the UI draws with (the families its QML names, what those resolve to, and
// the fallbacks the font system picks for each UI language's script) must
// be covered by an entry. A dependency added without its licence fails here.

#include "platform/asset_reader.h"
#include "services/software_licences.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>
#include <QtTest>

using namespace halyard;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("HALYARD_SOURCE_DIR");
}

// The NEEDED entries of an ELF file's dynamic section.
QStringList neededLibraries(const QString &file, QString *error)
{
    QProcess readelf;
    readelf.start(QStringLiteral(HALYARD_READELF), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), file});
    if (!readelf.waitForFinished(60000) || readelf.exitStatus() != QProcess::NormalExit || readelf.exitCode() != 0) {
        *error = QStringLiteral("readelf failed on %1: %2")
                     .arg(file, QString::fromLocal8Bit(readelf.readAllStandardError()));
        return {};
    }
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    QStringList libraries;
    const QString out = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    for (auto it = needed.globalMatch(out); it.hasNext();)
        libraries << it.next().captured(1);
    return libraries;
}

// The families the UI's QML names: `font.family: "..."` and the theme's
// `...Family: "..."` properties.
QStringList familiesNamedByTheUi()
{
    static const QRegularExpression named(QStringLiteral("(?:font\\.family|[A-Za-z]*Family)\\s*:\\s*\"([^\"]+)\""));
    QSet<QString> families;
    QDirIterator files(sourceDir() + QStringLiteral("/src/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = named.globalMatch(text); it.hasNext();)
            families << it.next().captured(1);
    }
    QStringList sorted(families.begin(), families.end());
    sorted.sort();
    return sorted;
}

// Every text of a translation table, plural forms included.
QStringList tableTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &value : table) {
        if (value.isString())
            texts << value.toString();
        for (const QJsonValue &form : value.toObject())
            texts << form.toString();
    }
    return texts;
}

// The families the font system actually draws `text` with in `font`: the
// font itself where it has the glyphs, its fallbacks where it has not.
QSet<QString> familiesDrawing(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QSet<QString> families;
    for (const QGlyphRun &run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

} // namespace

class TestLicenceCoverage : public QObject {
    Q_OBJECT

    std::vector<SoftwareLicence> m_licences;

private slots:
    void initTestCase()
    {
        m_licences = software_licences::read(AssetReader());
        QVERIFY2(!m_licences.empty(), "the shipped licence catalogue reads as empty");
    }

    void everyEntryCarriesItsLicence()
    {
        QSet<QString> ids;
        for (const SoftwareLicence &licence : m_licences) {
            const QByteArray id = licence.id.toUtf8();
            QVERIFY2(!ids.contains(licence.id), id + " is listed twice");
            ids << licence.id;
            QVERIFY2(licence.kind == QLatin1String("library") || licence.kind == QLatin1String("font"), id);
            QVERIFY2(!licence.name.isEmpty() && !licence.licenceName.isEmpty(), id);
            QVERIFY2(licence.homepage.startsWith(QLatin1String("https://")), id + " has no https home page");
            // A notice alone is a few lines; the shortest whole licence (MIT with its copyright) is over 1000
            // characters.
            QVERIFY2(licence.text.size() >= 1000,
                     id + " has a licence text of " + QByteArray::number(licence.text.size()) + " characters");
            QVERIFY2(licence.text.contains(QLatin1String("Copyright"), Qt::CaseInsensitive),
                     id + " has no copyright notice");
        }
    }

    void everyLinkedLibraryIsCovered()
    {
        const QStringList binaries = QStringLiteral(HALYARD_SHIPPED_BINARIES).split(QLatin1Char('|'));
        // Our own library is linked by our own program; it is Halyard, not a dependency.
        QSet<QString> ours;
        for (const QString &binary : binaries)
            ours << QFileInfo(binary).fileName();

        QMap<QString, QStringList> uncovered; // library -> the programs that need it
        for (const QString &binary : binaries) {
            QVERIFY2(QFileInfo::exists(binary), qPrintable(binary + QStringLiteral(" is not built")));
            QString error;
            const QStringList needed = neededLibraries(binary, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Every program needs at least the C library: none found means the output was not understood.
            QVERIFY2(!needed.isEmpty(), qPrintable(binary + QStringLiteral(" lists no NEEDED libraries")));
            for (const QString &library : needed) {
                if (!ours.contains(library) && !software_licences::forLibrary(m_licences, library))
                    uncovered[library] << QFileInfo(binary).fileName();
            }
        }
        QStringList lines;
        for (auto it = uncovered.cbegin(); it != uncovered.cend(); ++it)
            lines << QStringLiteral("%1 (linked by %2)").arg(it.key(), it.value().join(QStringLiteral(", ")));
        QVERIFY2(lines.isEmpty(),
                 qPrintable(QStringLiteral("no licence entry covers: ") + lines.join(QStringLiteral("; "))));
    }

    void everyFontTheUiDrawsWithIsCovered()
    {
        const QStringList named = familiesNamedByTheUi();
        QVERIFY2(named.contains(QStringLiteral("Inter")), qPrintable(named.join(QStringLiteral(", "))));

        // Texts without a family of their own take the application's font.
        QList<QFont> fonts{QGuiApplication::font()};
        for (const QString &family : named)
            fonts << QFont(family);

        // Every table's texts, and the licence texts the monospaced face shows.
        QStringList texts;
        const QDir tables(sourceDir() + QStringLiteral("/assets/translations"));
        const QStringList tableFiles = tables.entryList({QStringLiteral("*.json")}, QDir::Files);
        QVERIFY(tableFiles.contains(QStringLiteral("ar.json")) && tableFiles.contains(QStringLiteral("hi.json")) &&
                tableFiles.contains(QStringLiteral("zh.json")));
        for (const QString &table : tableFiles)
            texts << tableTexts(tables.filePath(table)).join(QLatin1Char('\n'));
        for (const SoftwareLicence &licence : m_licences)
            texts << licence.name + QLatin1Char('\n') + licence.text;

        QMap<QString, QString> drawnBy; // family -> what was drawn with it first
        // A family the UI names directly must be covered itself; an alias
        // ("monospace") is covered by the family it resolves to.
        const QStringList installed = QFontDatabase::families();
        for (const QString &family : named) {
            if (installed.contains(family))
                drawnBy.insert(family, QStringLiteral("named by the UI"));
        }
        for (const QFont &font : fonts) {
            drawnBy.insert(QFontInfo(font).family(), QStringLiteral("what %1 resolves to").arg(font.family()));
            for (const QString &text : texts) {
                for (const QString &family : familiesDrawing(text, font))
                    if (!drawnBy.contains(family))
                        drawnBy.insert(family, QStringLiteral("a fallback of %1").arg(font.family()));
            }
        }
        // Inter has no Arabic, Devanagari or Chinese glyphs: those tables come
        // out in fallbacks, which the layout must reveal for the check to mean anything.
        for (const QString &table : {QStringLiteral("ar.json"), QStringLiteral("hi.json"), QStringLiteral("zh.json")}) {
            const QSet<QString> families = familiesDrawing(tableTexts(tables.filePath(table)).join(QLatin1Char('\n')),
                                                           QFont(QStringLiteral("Inter")));
            qInfo("%s is drawn with: %s", qPrintable(table),
                  qPrintable(QStringList(families.begin(), families.end()).join(QStringLiteral(", "))));
            QVERIFY2(families.size() > 1,
                     qPrintable(table + QStringLiteral(": ") +
                                QStringList(families.begin(), families.end()).join(QStringLiteral(", "))));
        }

        QStringList lines;
        for (auto it = drawnBy.cbegin(); it != drawnBy.cend(); ++it) {
            if (!software_licences::forFontFamily(m_licences, it.key()))
                lines << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
        }
        qInfo("fonts drawn with: %s", qPrintable(drawnBy.keys().join(QStringLiteral(", "))));
        QVERIFY2(lines.isEmpty(),
                 qPrintable(QStringLiteral("no licence entry covers the font ") + lines.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestLicenceCoverage)
#include "test_licence_coverage.moc"
