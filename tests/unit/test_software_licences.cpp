// Reading the licence catalogue and finding the entry that covers a linked
// library or a font family. What the catalogue must cover is checked against
// the real build by test_licence_coverage.

#include "services/software_licences.h"

#include <QtTest>

#include "support/memory_assets.h"

using namespace halyard;
using halyard::test::MemoryAssets;

namespace {

// The tests rely on the order of these entries: they read the list by position, and "noto" stands
// before "noto-cjk" so that taking the first matching family would give the wrong answer. Fields
// such as homepage are absent from some entries, which must still be read. Both fonts name the
// same text file.
const QByteArray kIndex = R"({"licences": [
  {"id": "qt6", "kind": "library", "name": "Qt 6", "licence": "GNU LGPL 3.0", "homepage": "https:\/\/www.qt.io",
   "texts": ["qt6.txt", "lgpl.txt"], "sonames": ["libQt6"]},
  {"id": "ssl", "kind": "library", "name": "OpenSSL", "licence": "Apache License 2.0",
   "texts": ["ssl.txt"], "sonames": ["libssl.so", "libcrypto.so"]},
  {"id": "noto", "kind": "font", "name": "Noto Sans", "licence": "SIL Open Font License 1.1",
   "texts": ["ofl.txt"], "families": ["Noto Sans"]},
  {"id": "noto-cjk", "kind": "font", "name": "Noto Sans CJK", "licence": "SIL Open Font License 1.1",
   "texts": ["ofl.txt"], "families": ["Noto Sans CJK"]}
]})";

// Puts the caller's index beside the four text files that kIndex names, so a test can vary the
// index alone. The index gives bare file names, while the assets are stored under
// assets/licences/.
MemoryAssets catalogue(const QByteArray &index)
{
    MemoryAssets assets;
    assets.put(QString::fromLatin1(software_licences::kIndexAsset), index)
        .put(QStringLiteral("assets/licences/qt6.txt"), "Qt 6\nCopyright (C) The Qt Company Ltd.\n")
        .put(QStringLiteral("assets/licences/lgpl.txt"), "GNU LESSER GENERAL PUBLIC LICENSE\n")
        .put(QStringLiteral("assets/licences/ssl.txt"), "OpenSSL\n")
        .put(QStringLiteral("assets/licences/ofl.txt"), "SIL OPEN FONT LICENSE Version 1.1\n");
    return assets;
}

} // namespace

class TestSoftwareLicences : public QObject {
    Q_OBJECT

private slots:
    void readsEntriesWithTheirTextsInOrder()
    {
        const auto licences = software_licences::read(catalogue(kIndex));
        // QCOMPARE leaves the test when it fails, so the accesses by position below run only on a
        // list of four.
        QCOMPARE(licences.size(), std::size_t(4));
        const SoftwareLicence &qt = licences.front();
        QCOMPARE(qt.id, QStringLiteral("qt6"));
        QCOMPARE(qt.name, QStringLiteral("Qt 6"));
        QCOMPARE(qt.kind, QStringLiteral("library"));
        QCOMPARE(qt.licenceName, QStringLiteral("GNU LGPL 3.0"));
        // The index writes this address with escaped slashes, a legal JSON form that must come
        // back as plain ones.
        QCOMPARE(qt.homepage, QStringLiteral("https://www.qt.io"));
        // The notice first, then the licence it names, each without its trailing newline.
        QCOMPARE(qt.text,
                 QStringLiteral("Qt 6\nCopyright (C) The Qt Company Ltd.\n\n\nGNU LESSER GENERAL PUBLIC LICENSE"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The order of the prefixes is part of the comparison.
        QCOMPARE(licences[1].sonamePrefixes, (QStringList{"libssl.so", "libcrypto.so"}));
        QCOMPARE(licences[3].kind, QStringLiteral("font"));
        QCOMPARE(licences[3].fontFamilies, QStringList{"Noto Sans CJK"});
        // A QML view reads the record through its properties.
        const QMetaObject &meta = SoftwareLicence::staticMetaObject;
        // The property is looked up by its name as a string, so renaming it breaks this line at
        // run time rather than at compile time.
        QCOMPARE(meta.property(meta.indexOfProperty("licenceName")).readOnGadget(&qt).toString(),
                 QStringLiteral("GNU LGPL 3.0"));
    }

    // Only lgpl.txt is absent. The qt6 entry still has its first text, yet it is dropped whole
    // rather than returned with half its terms, and the other three keep their order.
    void anEntryWithoutItsTextIsLeftOut()
    {
        MemoryAssets assets;
        assets.put(QString::fromLatin1(software_licences::kIndexAsset), kIndex)
            .put(QStringLiteral("assets/licences/qt6.txt"), "Qt 6\n")
            .put(QStringLiteral("assets/licences/ssl.txt"), "OpenSSL\n")
            .put(QStringLiteral("assets/licences/ofl.txt"), "OFL\n");
        QStringList ids;
        for (const SoftwareLicence &licence : software_licences::read(assets))
            ids << licence.id;
        QCOMPARE(ids, (QStringList{"ssl", "noto", "noto-cjk"}));
    }

    // Each row is damaged in one place: the syntax, the outer shape, or the type or presence of a
    // field. Wrong types count as damage and are not converted, so the number 6 is no name. The
    // expected result is an empty list in each row, even where the first of two entries has its
    // id.
    void aDamagedCatalogueReadsAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::newRow("not JSON") << QByteArray(R"({"licences": [)");
        QTest::newRow("a list at the top") << QByteArray(R"([{"id": "qt6"}])");
        QTest::newRow("licences not a list") << QByteArray(R"({"licences": {"id": "qt6"}})");
        QTest::newRow("an entry without id") << QByteArray(R"({"licences": [{"id": "qt6"}, {"name": "Qt"}]})");
        QTest::newRow("a name that is a number") << QByteArray(R"({"licences": [{"id": "qt6", "name": 6}]})");
        QTest::newRow("sonames not texts") << QByteArray(R"({"licences": [{"id": "qt6", "sonames": [6]}]})");
        QTest::newRow("an entry that is a text") << QByteArray(R"({"licences": ["qt6"]})");
    }

    void aDamagedCatalogueReadsAsEmpty()
    {
        QFETCH(QByteArray, index);
        QVERIFY(software_licences::read(catalogue(index)).empty());
    }

    // An index that does not exist gives the same empty list as a damaged one, so a caller has one
    // case to handle.
    void theMissingCatalogueReadsAsEmpty() { QVERIFY(software_licences::read(MemoryAssets()).empty()); }

    // The font column chooses which of the two lookups is called, and an empty id means that no
    // entry covers the name.
    void findsTheEntryThatCovers_data()
    {
        QTest::addColumn<bool>("font");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("a Qt module") << false << "libQt6Core.so.6"
                                     << "qt6";
        QTest::newRow("the second prefix") << false << "libcrypto.so.3"
                                           << "ssl";
        QTest::newRow("an unknown library") << false << "libnghttp2.so.14"
                                            << "";
        // The prefix libQt6 does occur here, but at offset 3, and only a match at the start
        // counts.
        QTest::newRow("a prefix in the middle") << false << "liblibQt6.so"
                                                << "";
        QTest::newRow("the family itself") << true << "Noto Sans"
                                           << "noto";
        QTest::newRow("a family that extends it") << true << "Noto Sans Arabic"
                                                  << "noto";
        // Both font entries match at a word boundary, "Noto Sans" and "Noto Sans CJK". The longer
        // match decides, not the position in the index.
        QTest::newRow("the longer name wins") << true << "Noto Sans CJK SC"
                                              << "noto-cjk";
        // The name starts with "Noto Sans", but the next character is a letter and not a space.
        // Library prefixes have no such condition: libQt6 covers libQt6Core.so.6.
        QTest::newRow("not at a word boundary") << true << "Noto Sansation"
                                                << "";
        // This name would match as a library, so the row shows that the kind of the entry is
        // respected. The next row tests the opposite direction.
        QTest::newRow("a library is not a font") << true << "libQt6Core.so.6"
                                                 << "";
        QTest::newRow("a font is not a library") << false << "Noto Sans"
                                                 << "";
    }

    void findsTheEntryThatCovers()
    {
        QFETCH(bool, font);
        QFETCH(QString, name);
        QFETCH(QString, id);
        // The list is held in a local variable so that it outlives the pointer the lookup returns.
        const auto licences = software_licences::read(catalogue(kIndex));
        const SoftwareLicence *found =
            font ? software_licences::forFontFamily(licences, name) : software_licences::forLibrary(licences, name);
        // A null pointer is turned into a null QString, which compares equal to the empty id in
        // the table.
        QCOMPARE(found ? found->id : QString(), id);
    }
};

QTEST_GUILESS_MAIN(TestSoftwareLicences)
#include "test_software_licences.moc"
