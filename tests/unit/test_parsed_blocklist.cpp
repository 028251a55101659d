// Reading a downloaded blocklist, the rule that keeps a broken download off,
// and the records kept for the next download.

#include "services/blocklist_download.h"
#include "services/blocklist_updater.h"
#include "services/parsed_blocklist.h"

#include <QTimeZone>
#include <QtTest>

using namespace halyard;
using Verdict = BlocklistCheck::Verdict;

// The verdict column and QFETCH carry this type through QVariant, which needs it declared as a
// metatype. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Verdict)

namespace {

ParsedBlocklist parse(const QByteArray &text)
{
    // The size is passed explicitly so that a NUL byte inside the text reaches the parser instead
    // of ending it. The view only borrows the bytes, which outlive the call.
    return ParsedBlocklist::parse(std::string_view(text.constData(), std::size_t(text.size())));
}

// Keeps the table's own order, so comparing the result also checks that the names are sorted.
QStringList names(const ParsedBlocklist &table)
{
    QStringList out;
    for (const auto &name : table.names)
        out << QString::fromStdString(name);
    return out;
}

} // namespace

class TestParsedBlocklist : public QObject {
    Q_OBJECT

private slots:
    void listsAreRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names"); // sorted, each once
        // Counts lines, not names: a line with several bad names adds one, and a line with at
        // least one good name adds none.
        QTest::addColumn<int>("malformed");

        QTest::newRow("hosts file") << QByteArray("# Title\n0.0.0.0 ads.example\n127.0.0.1 b.example\n::1 c.example\n")
                                    << QStringList{"ads.example", "b.example", "c.example"} << 0;
        QTest::newRow("one name per line, CRLF")
            << QByteArray("a.example\r\nb.example\r\n") << QStringList{"a.example", "b.example"} << 0;
        QTest::newRow("case and trailing dot")
            << QByteArray("0.0.0.0 Ads.EXAMPLE.com.\n") << QStringList{"ads.example.com"} << 0;
        QTest::newRow("several names on a line, tabs") << QByteArray("0.0.0.0\ta.example\tb.example  c.example\n")
                                                       << QStringList{"a.example", "b.example", "c.example"} << 0;
        // The commented-out b.example is not picked up, and blank lines and a lone # do not count
        // as malformed.
        QTest::newRow("comments after names, blank lines")
            << QByteArray("\n   \n0.0.0.0 a.example # ads\n# 0.0.0.0 b.example\n#\n") << QStringList{"a.example"} << 0;
        // The three lines differ in address, case and trailing dot, so duplicates must be removed
        // after the names are normalised.
        QTest::newRow("duplicates count once")
            << QByteArray("a.example\n0.0.0.0 A.example.\na.example\n") << QStringList{"a.example"} << 0;
        // The machine's own names: neither kept nor malformed.
        QTest::newRow("local names")
            << QByteArray("127.0.0.1 localhost\n::1 ip6-localhost ip6-loopback\n0.0.0.0 0.0.0.0\n255.255.255.255 "
                          "broadcasthost\n")
            << QStringList() << 0;
        // The letter c is written as \x63 because a hex escape takes every hex digit that follows:
        // \xbcc would be read as one escape.
        QTest::newRow("IDN to its ASCII form")
            << QByteArray("0.0.0.0 b\xc3\xbc\x63her.example\n") << QStringList{"xn--bcher-kva.example"} << 0;
        QTest::newRow("adblock syntax is not a name")
            << QByteArray("||ads.example^\n@@||ok.example^\ngood.example\n") << QStringList{"good.example"} << 2;
        // The first of several words has to be an address. As banana is not one, the whole line is
        // malformed and a.example is dropped with it.
        QTest::newRow("no address before names") << QByteArray("banana a.example\n") << QStringList() << 1;
        // Five lines, five refusals: an empty label, a lone dot, a path, a URL and a label of 64
        // letters.
        QTest::newRow("bad names") << QByteArray("a..example\n.\nexample.com/path\nhttp://a.example\n" +
                                                 QByteArray(64, 'a') + ".example\n")
                                   << QStringList() << 5;
        // DNS allows 63 characters in a label, so this row and the 64 letters above hold both
        // sides of the limit.
        QTest::newRow("longest label and name") << QByteArray(QByteArray(63, 'a') + ".example\n")
                                                << QStringList{QString(63, QLatin1Char('a')) + ".example"} << 0;
        QTest::newRow("one bad name keeps the line's good ones")
            << QByteArray("0.0.0.0 a..b c.example\n") << QStringList{"c.example"} << 0;
        QTest::newRow("no final newline")
            << QByteArray("a.example\nb.example") << QStringList{"a.example", "b.example"} << 0;
        // The length of 15 is needed because the text holds a NUL: without it the array would end
        // after the first letter and the second line would be lost.
        QTest::newRow("NUL and high bytes") << QByteArray("a\0b.example\n\xff\xfe\n", 15) << QStringList() << 2;
        QTest::newRow("empty") << QByteArray() << QStringList() << 0;
    }

    void listsAreRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QFETCH(int, malformed);
        const ParsedBlocklist table = parse(text);
        // The fetched list hides the helper of the same name, so the helper is called through the
        // global scope.
        QCOMPARE(::names(table), names);
        QCOMPARE(int(table.malformedLines), malformed);
    }

    void theInstalledFormIsOneNameALine()
    {
        const ParsedBlocklist table = parse("0.0.0.0 B.example\n0.0.0.0 a.example. c.example\n");
        QCOMPARE(table.normalisedText(), QByteArray("a.example\nb.example\nc.example\n"));
        // What we write reads back as itself.
        QCOMPARE(parse(table.normalisedText()).normalisedText(), table.normalisedText());
        // An empty table gives no bytes at all, not a lone newline.
        QCOMPARE(ParsedBlocklist().normalisedText(), QByteArray());
    }

    void suspiciousDownloadsAreKeptOff_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("malformed");
        QTest::addColumn<int>("previous"); // -1: nothing installed
        QTest::addColumn<Verdict>("verdict");

        QTest::newRow("first download") << true << 100 << 0 << -1 << Verdict::accept;
        QTest::newRow("grew") << true << 5000 << 3 << 100 << Verdict::accept;
        QTest::newRow("shrank by half") << true << 500 << 0 << 1000 << Verdict::accept;
        // The limit itself passes: 100 is exactly a tenth of 1000, while 99 in the next row is
        // refused as shrunk.
        QTest::newRow("a tenth exactly") << true << 100 << 0 << 1000 << Verdict::accept;
        QTest::newRow("under a tenth") << true << 99 << 0 << 1000 << Verdict::shrank;
        // A tenth of 19 is 1.9, yet one name is enough, so the limit is rounded down to 1 here.
        QTest::newRow("under a tenth of a tiny table") << true << 1 << 0 << 19 << Verdict::accept;
        QTest::newRow("no names") << true << 0 << 0 << -1 << Verdict::empty;
        // Also mostly malformed and far below the previous 1000, but having no names is the
        // verdict that gets reported.
        QTest::newRow("no names, only garbage") << true << 0 << 40 << 1000 << Verdict::empty;
        // Equal halves pass; one more bad line, 51 against 50, tips the next row over.
        QTest::newRow("half malformed") << true << 50 << 50 << -1 << Verdict::accept;
        QTest::newRow("mostly malformed") << true << 50 << 51 << -1 << Verdict::mostlyMalformed;
        // An incomplete download is refused before its content is weighed: these numbers would
        // pass if it were complete, and the next row would be called empty.
        QTest::newRow("cut short, whatever it held") << false << 1000 << 0 << 1000 << Verdict::truncated;
        QTest::newRow("cut short, nothing installed") << false << 0 << 0 << -1 << Verdict::truncated;
        // The limit is inclusive: maxNames passes in the next row and one more is refused.
        QTest::newRow("more names than the engine takes")
            << true << int(BlocklistCheck::maxNames) + 1 << 0 << -1 << Verdict::tooManyNames;
        QTest::newRow("as many as the engine takes")
            << true << int(BlocklistCheck::maxNames) << 0 << -1 << Verdict::accept;
    }

    void suspiciousDownloadsAreKeptOff()
    {
        QFETCH(bool, complete);
        QFETCH(int, names);
        QFETCH(int, malformed);
        QFETCH(int, previous);
        QFETCH(Verdict, verdict);
        BlocklistCheck check;
        check.complete = complete;
        check.names = std::size_t(names);
        check.malformedLines = std::size_t(malformed);
        // With -1 the field keeps its default, which stands for no installed list to compare with.
        if (previous >= 0)
            check.previousNames = std::size_t(previous);
        QCOMPARE(check.verdict(), verdict);
        // Every refusal says why.
        QCOMPARE(BlocklistCheck::verdictText(verdict).isEmpty(), verdict == Verdict::accept);
    }

    void theVersionIsTheDayOfTheContent_data()
    {
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QString>("version");
        QTest::newRow("HTTP date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << "2015-10-21";
        QTest::newRow("none: the download's day") << QByteArray() << "2026-03-04";
        QTest::newRow("unreadable: the download's day") << QByteArray("yesterday") << "2026-03-04";
        // This date could be read, but only the first row's form is taken from the header; others
        // fall back to the download's day.
        QTest::newRow("obsolete form: the download's day")
            << QByteArray("Wednesday, 21-Oct-15 07:28:00 GMT") << "2026-03-04";
    }

    void theVersionIsTheDayOfTheContent()
    {
        QFETCH(QByteArray, lastModified);
        QFETCH(QString, version);
        // Half an hour before midnight UTC, so a clock an hour ahead already shows 5 March. The
        // local-time check below would then fail if the day were taken from local time.
        const QDateTime downloaded(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc());
        QCOMPARE(BlocklistUpdater::versionFor(lastModified, downloaded), version);
        // The same instant seen from a local clock gives the same day.
        QCOMPARE(BlocklistUpdater::versionFor(lastModified, downloaded.toLocalTime()), version);
    }

    void validatorsRoundTripAndRefuseLineBreaks()
    {
        // The weak ETag carries its own quotes, which must survive being escaped in JSON and read
        // back.
        ListValidators validators{QStringLiteral("https://lists.example/a"), "W/\"abc\"",
                                  "Wed, 21 Oct 2015 07:28:00 GMT"};
        const ListValidators back = ListValidators::fromJson(validators.toJson());
        QCOMPARE(back.url, validators.url);
        QCOMPARE(back.etag, validators.etag);
        QCOMPARE(back.lastModified, validators.lastModified);

        // A damaged store must not put a second line into a request head.
        nlohmann::ordered_json stored = {{"url", "u"}, {"etag", "\"a\"\r\nx-evil: 1"}, {"last_modified", 7}};
        // The etag is dropped for its line break and the date for being a number; neither makes
        // the read fail.
        const ListValidators damaged = ListValidators::fromJson(stored);
        QVERIFY(damaged.etag.isEmpty());
        QVERIFY(damaged.lastModified.isEmpty());
        // The stored url does not count here: without an etag or a date, the record has nothing to
        // validate with.
        QVERIFY(damaged.isEmpty());
        // A store of the wrong JSON type reads as an empty record and does not throw.
        QVERIFY(ListValidators::fromJson(nlohmann::ordered_json::array()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestParsedBlocklist)
#include "test_parsed_blocklist.moc"
