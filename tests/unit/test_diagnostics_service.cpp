// The runner's rules that need no network: test selection, the score, the
// latency median and buckets, the WebSocket failure rule, the short error
// text and the country sources. Full runs against real peers are in
// tests/integration/test_diagnostics_loopback.cpp.

#include "platform/asset_reader.h"
#include "platform/localizer.h"
#include "services/diagnostics_service.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard;

namespace {

// Takes the category from the service's own table, so a test lists just ids and states and cannot
// disagree with the runner about where an id belongs.
QList<TestResult> resultsOf(const QList<QPair<QString, TestStatus>> &statuses)
{
    QList<TestResult> results;
    for (const auto &[id, status] : statuses)
        results << TestResult{id, DiagnosticsService::categoryOf(id), status, std::nullopt, std::nullopt, std::nullopt};
    return results;
}

// Every test at `status`, then the listed exceptions.
QList<TestResult> allBut(TestStatus status, const QList<QPair<QString, TestStatus>> &exceptions)
{
    // Walks the service's table, so the list holds every known test once and in table order. An
    // exception with an unknown id has no effect, and if an id is listed twice the later entry
    // wins, since the inner loop does not stop at a match.
    QList<QPair<QString, TestStatus>> statuses;
    for (const auto &test : DiagnosticsService::tests()) {
        TestStatus chosen = status;
        for (const auto &[id, other] : exceptions)
            if (id == test.id)
                chosen = other;
        statuses << qMakePair(test.id, chosen);
    }
    return resultsOf(statuses);
}

// Every "detail…" key written as a literal anywhere in the services and
// models: read from the sources, so a key added later is covered without
// anyone listing it here.
QSet<QString> detailKeysInSources()
{
    // Matches a whole quoted literal that has a capital after "detail", so "detailNoRoute" is
    // found but "detailed" is not. A key put together from pieces at run time would escape the
    // scan and needs its own check.
    static const QRegularExpression literal(QStringLiteral("\"(detail[A-Z][A-Za-z0-9]*)\""));
    // Without this variable the root is empty and the folders are looked up from "/", which
    // normally finds nothing; the caller guards against that by requiring two known keys.
    const QString root = qEnvironmentVariable("HALYARD_SOURCE_DIR");
    QSet<QString> keys;
    for (const char *folder : {"src/services", "src/models"}) {
        QDirIterator files(root + QLatin1Char('/') + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Each file is read whole, and the set folds a key used in several places into one
            // entry.
            const QString text = QString::fromUtf8(file.readAll());
            for (auto it = literal.globalMatch(text); it.hasNext();)
                keys.insert(it.next().captured(1));
        }
    }
    return keys;
}

} // namespace

// Columns travel through Qt's meta-type system, so these two types are declared to it for
// addColumn and QFETCH. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<TestResult>)
Q_DECLARE_METATYPE(std::optional<QSet<QString>>)

class TestDiagnosticsService : public QObject {
    Q_OBJECT

private slots:
    void testTable()
    {
        const auto &tests = DiagnosticsService::tests();
        // The count and the weight total are fixed on purpose: adding a test or changing a weight
        // shifts the divisor of every full score, so the numbers in score_data must then be worked
        // out again.
        QCOMPARE(int(tests.size()), 14);
        int weights = 0;
        for (const auto &test : tests)
            weights += test.weight;
        QCOMPARE(weights, 90);
        QCOMPARE(DiagnosticsService::categoryOf("dns_hijack"), TestCategory::dns);
        QCOMPARE(DiagnosticsService::categoryOf("quic"), TestCategory::transport);
        // An unknown id is filed under connectivity and not reported as an error, so a misspelt id
        // in a test would go unnoticed here.
        QCOMPARE(DiagnosticsService::categoryOf("no_such_test"), TestCategory::connectivity);
    }

    // What a result can show as a title, a detail, a level or a category is a
    // key; one missing from a table would show as the bare key there.
    void everyKeyARunCanShowIsInEveryTable()
    {
        // Collects the keys first, from the test table, the two enums and the source scan, then
        // looks each one up in every supported language. A new test id is covered by itself, but a
        // new level or category must be added to the lists below.
        QStringList keys;
        for (const auto &test : DiagnosticsService::tests()) {
            TestResult result;
            result.id = test.id;
            keys << result.titleKey();
        }
        for (auto level :
             {InterferenceLevel::none, InterferenceLevel::low, InterferenceLevel::moderate, InterferenceLevel::high})
            keys << interferenceLabelKey(level);
        for (auto category : {TestCategory::connectivity, TestCategory::dns, TestCategory::transport})
            keys << testCategoryLabelKey(category);
        // Must be checked before use: an empty scan would add no keys, and the test would pass
        // without having looked at a single detail text.
        const QSet<QString> details = detailKeysInSources();
        // The scan itself works: these are the runner's own.
        QVERIFY2(details.contains(QStringLiteral("detailNoRoute")) &&
                     details.contains(QStringLiteral("detailProbeUnavailable")),
                 "no detail keys found under HALYARD_SOURCE_DIR");
        keys << details.values();

        QStringList missing;
        for (const QString &code : Localizer::supportedLanguages()) {
            const auto bytes = AssetReader().read(
                QStringLiteral("%1/%2.json").arg(QString::fromLatin1(Localizer::kAssetFolder), code));
            // A missing or unparsable asset becomes an empty table, so every key of that language
            // is reported and not silently skipped.
            const QJsonObject table = bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
            for (const QString &key : keys) {
                // Blank text counts as missing, as does a value that is not a string, because
                // toString() then gives an empty string.
                if (table.value(key).toString().trimmed().isEmpty())
                    missing << code + QLatin1Char(':') + key;
            }
        }
        // Gaps are gathered as "language:key" and reported together, so one run shows all of them.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    void selection_data()
    {
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<std::optional<QSet<QString>>>("only");
        QTest::addColumn<QStringList>("ids");
        // This is the fixed run order. It is written out here and not taken from the service, so
        // reordering the service's table makes the test fail.
        const QStringList all{"internet_reachability",
                              "ipv4",
                              "ipv6",
                              "captive_portal",
                              "latency",
                              "dns_resolution",
                              "doh",
                              "dot",
                              "dns_hijack",
                              "https_reachability",
                              "tls_handshake",
                              "quic",
                              "websocket",
                              "udp"};
        // Without the detailed flag exactly one test drops out.
        QStringList withoutDot = all;
        withoutDot.removeAll("dot");
        QTest::newRow("detailed") << true << std::optional<QSet<QString>>() << all;
        QTest::newRow("not detailed") << false << std::optional<QSet<QString>>() << withoutDot;
        // A QSet has no order of its own, so ipv4 coming before udp shows that the selection
        // follows the table and not the request.
        QTest::newRow("only, in the fixed order")
            << true << std::optional<QSet<QString>>(QSet<QString>{"udp", "ipv4"}) << QStringList{"ipv4", "udp"};
        // An explicit request wins over the flag: dot runs although the run is not detailed. The
        // unknown id is dropped without an error.
        QTest::newRow("only overrides detailed")
            << false << std::optional<QSet<QString>>(QSet<QString>{"dot", "bogus"}) << QStringList{"dot"};
        // A set with no known id selects nothing, whereas the absent set in the first two rows
        // selects by the flag. The two cases must stay distinct.
        QTest::newRow("only nothing known")
            << true << std::optional<QSet<QString>>(QSet<QString>{"bogus"}) << QStringList{};
    }
    void selection()
    {
        QFETCH(bool, detailed);
        QFETCH(std::optional<QSet<QString>>, only);
        QFETCH(QStringList, ids);
        QCOMPARE(DiagnosticsService::selectTests(detailed, only), ids);
    }

    // The score is the failed weight as a share of the counted weight, in percent and rounded,
    // with a warning counted at half. Skipped tests leave both parts of the fraction, so they do
    // not make a network look better.
    void score_data()
    {
        QTest::addColumn<QList<TestResult>>("results");
        QTest::addColumn<int>("score");
        using P = QPair<QString, TestStatus>;
        QTest::newRow("all pass") << allBut(TestStatus::pass, {}) << 0;
        // The failed hijack test weighs 20 and the quic warning adds half of 6, so 23 of 90 gives
        // 25.56 and rounds to 26.
        QTest::newRow("hijack fails, quic warns: 23/90")
            << allBut(TestStatus::pass, {P("dns_hijack", TestStatus::fail), P("quic", TestStatus::warn)}) << 26;
        // A failed internet_reachability forces 0, since with no way out the other failures say
        // nothing about interference. The next row differs in that one result and jumps to 100.
        QTest::newRow("no route out beats everything") << allBut(TestStatus::fail, {}) << 0;
        QTest::newRow("everything else fails")
            << allBut(TestStatus::fail, {P("internet_reachability", TestStatus::pass)}) << 100;
        // The one failure, ipv4, carries no weight, so the counted weight is zero; the answer must
        // be 0 and not a division by zero.
        QTest::newRow("every weighted test skipped") << allBut(TestStatus::skipped, {P("ipv4", TestStatus::fail)}) << 0;
        QTest::newRow("pending and running add no weight")
            << resultsOf({P("udp", TestStatus::fail), P("doh", TestStatus::pending), P("quic", TestStatus::running)})
            << 57; // 8/14
        // Half of quic's 6 over 6 + 8 is 21.4 percent. No reachability result is in the list
        // either, so its absence does not force the score to 0; a failure does.
        QTest::newRow("warn is half the weight, rounded")
            << resultsOf({P("quic", TestStatus::warn), P("udp", TestStatus::pass)}) << 21; // 3/14
        // Both tests have weight zero, so a failure or a warning in them changes nothing and the
        // divisor is again zero.
        QTest::newRow("unweighted tests count for nothing")
            << resultsOf({P("ipv6", TestStatus::fail), P("latency", TestStatus::warn)}) << 0;
        // Dot's weight of 4 fails out of 70, and cutting off the fraction would give 5 here.
        QTest::newRow("half rounds away from zero")
            << resultsOf({P("dot", TestStatus::fail), P("websocket", TestStatus::pass), P("udp", TestStatus::pass),
                          P("tls_handshake", TestStatus::pass), P("dns_resolution", TestStatus::pass),
                          P("doh", TestStatus::pass), P("https_reachability", TestStatus::pass),
                          P("quic", TestStatus::pass)})
            << 6; // 4/70 = 5.71
    }
    void score()
    {
        QFETCH(QList<TestResult>, results);
        QFETCH(int, score);
        QCOMPARE(DiagnosticsService::scoreOf(results), score);
    }

    // The status is held as an int so that the enum needs no meta-type declaration. The medians
    // are wrapped in qint64 because Qt Test demands that a value has exactly its column's type and
    // does not widen a plain int.
    void latency_data()
    {
        QTest::addColumn<QList<qint64>>("samples");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<qint64>("median");
        // The samples come unsorted: in order they are 18, 25, 310, and the middle one is 25. One
        // slow answer therefore moves neither the bucket nor the status.
        QTest::newRow("middle of three") << QList<qint64>{25, 310, 18} << int(TestStatus::pass) << "20-40"
                                         << qint64(25);
        // With an even count the upper of the two middle values is taken, not their mean: 310,
        // where averaging would give 307.5.
        QTest::newRow("larger of two") << QList<qint64>{310, 305} << int(TestStatus::warn) << "300+" << qint64(310);
        QTest::newRow("one") << QList<qint64>{19} << int(TestStatus::pass) << "0-20" << qint64(19);
        // Status and bucket treat 300 differently: the warning starts above 300, but the top
        // bucket already includes 300.
        QTest::newRow("exactly 300 passes")
            << QList<qint64>{300, 300, 300} << int(TestStatus::pass) << "300+" << qint64(300);
        // A bucket includes its lower bound and excludes its upper one, so 40 belongs to 40-80, 80
        // to 80-150 and 299 to 150-300.
        QTest::newRow("40 starts a bucket") << QList<qint64>{40} << int(TestStatus::pass) << "40-80" << qint64(40);
        QTest::newRow("80") << QList<qint64>{80} << int(TestStatus::pass) << "80-150" << qint64(80);
        QTest::newRow("299") << QList<qint64>{299} << int(TestStatus::pass) << "150-300" << qint64(299);
    }
    void latency()
    {
        QFETCH(QList<qint64>, samples);
        QFETCH(int, status);
        QFETCH(QString, bucket);
        QFETCH(qint64, median);
        const TestOutcome outcome = DiagnosticsService::latencyOutcome(samples);
        QCOMPARE(int(outcome.status), status);
        QCOMPARE(outcome.detail, std::optional<QString>(bucket));
        QCOMPARE(outcome.latencyMs, std::optional<qint64>(median));
    }

    // With no samples there is no median to report, so the outcome fails with both optional fields
    // empty instead of giving a latency of 0, which would read as a very fast network.
    void latencyWithoutSamplesFails()
    {
        const TestOutcome outcome = DiagnosticsService::latencyOutcome({});
        QCOMPARE(outcome.status, TestStatus::fail);
        QVERIFY(!outcome.detail);
        QVERIFY(!outcome.latencyMs);
    }

    // An answer with an HTTP status means that a server was reached but did not offer the probe,
    // which tells nothing about blocking, so the test is skipped. Other errors are failures and
    // keep their own text as the detail.
    void websocketRule_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail"); // empty: none
        // Even a 200 leads to a skip, because a plain page instead of an upgrade means the probe
        // is not there.
        QTest::newRow("not upgraded") << "not upgraded: Unhandled http status code: 200 (OK)."
                                      << int(TestStatus::skipped) << "detailProbeUnavailable";
        QTest::newRow("404") << "Unhandled http status code: 404 (Not Found)." << int(TestStatus::skipped)
                             << "detailProbeUnavailable";
        QTest::newRow("503") << "HTTP 503" << int(TestStatus::skipped) << "detailProbeUnavailable";
        // The text contains the digits 404 inside 4040, so a bare search for a status number would
        // wrongly skip this one.
        QTest::newRow("a number that is no status")
            << "error 4040 at offset 12" << int(TestStatus::fail) << "error 4040 at offset 12";
        QTest::newRow("refused") << "Connection refused" << int(TestStatus::fail) << "Connection refused";
        QTest::newRow("timeout") << "timeout" << int(TestStatus::fail) << "timeout";
        QTest::newRow("no text") << QString() << int(TestStatus::fail) << QString();
    }
    void websocketRule()
    {
        QFETCH(QString, error);
        QFETCH(int, status);
        QFETCH(QString, detail);
        ProbeOutcome probe;
        // A null string leaves the error unset, which is how the "no text" row tests a failure
        // without any message; the outcome then has no detail either.
        if (!error.isNull())
            probe.error = error;
        const TestOutcome outcome = DiagnosticsService::websocketOutcome(probe);
        QCOMPARE(int(outcome.status), status);
        QCOMPARE(outcome.detail, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    }

    // Expected values use a null QString for "no text", so the comparison can tell an absent
    // result from an empty one.
    void shortError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // null: none
        QTest::newRow("empty") << "" << QString();
        // Shows three steps at once: just the first line is kept, the quoted host is removed, and
        // the spaces around the rest are trimmed.
        QTest::newRow("quoted host on the first line") << "  Host not found 'probe.example.net'  \nsecond line"
                                                       << "Host not found";
        // Removing the quoted part would leave nothing to show, so in this case it stays.
        QTest::newRow("only a quoted part") << "'quoted'"
                                            << "'quoted'";
        QTest::newRow("60 kept") << QString(60, 'x') << QString(60, 'x');
        // Up to 60 characters pass unchanged. A longer text keeps its first 57 and gains one
        // ellipsis character, so the result has 58 characters and not 60.
        QTest::newRow("61 cut") << QString(61, 'x') << QString(57, 'x') + QStringLiteral("…");
    }
    void shortError()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto shortened = DiagnosticsService::shortError(text);
        QCOMPARE(shortened, expected.isNull() ? std::nullopt : std::optional<QString>(expected));
    }

    // Two formats feed the same question: a JSON object with a "country" member, or lines of
    // name=value text with a "loc" line. Malformed input yields no country and no error.
    void countrySources_data()
    {
        QTest::addColumn<bool>("trace");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("country"); // null: none
        QTest::newRow("where: object") << false << R"({"country":"TR","ip":"192.0.2.1"})"
                                       << "TR";
        QTest::newRow("where: no member") << false << R"({"ip":"192.0.2.1"})" << QString();
        // A number is not converted to text, so it counts as no country.
        QTest::newRow("where: member not text") << false << R"({"country":7})" << QString();
        QTest::newRow("where: a list") << false << R"(["TR"])" << QString();
        QTest::newRow("where: not JSON") << false << "<html>" << QString();
        QTest::newRow("trace: loc line") << true << "fl=1\nloc=DE\ntls=TLSv1.3\n"
                                         << "DE";
        // The first loc line wins, and trimming also removes the carriage return left by a CRLF
        // line end.
        QTest::newRow("trace: first loc, trimmed") << true << "loc= NL \r\nloc=FR\n"
                                                   << "NL";
        // The name must be exactly "loc" up to the equals sign; a line that merely begins with
        // those letters does not count.
        QTest::newRow("trace: no loc line") << true << "fl=1\nlocation=DE\n" << QString();
    }
    void countrySources()
    {
        QFETCH(bool, trace);
        QFETCH(QString, body);
        QFETCH(QString, country);
        const auto found =
            trace ? DiagnosticsService::countryFromTrace(body) : DiagnosticsService::countryFromWhere(body);
        QCOMPARE(found, country.isNull() ? std::nullopt : std::optional<QString>(country));
    }
    // NetworkManager's configuration, laid out file by file under a root of
    // its own: which files count, in which order, and what switches the
    // check off. Each file is "path=contents".
    void connectivityCheckFromNetworkManager_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("uri");      // null: no check
        QTest::addColumn<QString>("response"); // what the body must start with
        const QString main = QStringLiteral("etc/NetworkManager/NetworkManager.conf=");
        const QString etc = QStringLiteral("etc/NetworkManager/conf.d/");
        const QString lib = QStringLiteral("usr/lib/NetworkManager/conf.d/");
        const QString run = QStringLiteral("run/NetworkManager/conf.d/");
        const QString online = QStringLiteral("NetworkManager is online");
        QTest::newRow("no configuration") << QStringList{} << QString() << QString();
        // The decoys check the parser: uri lines in other sections and the commented line must be
        // ignored, and spaces around "=" are allowed. With no response key, the standard words are
        // expected.
        QTest::newRow("main file, NetworkManager's own response")
            << QStringList{main + "[main]\nuri=http://wrong.test/\n[connectivity]\n# uri=http://comment.test/\n"
                                  "uri = http://check.test/status.txt\n[logging]\nuri=http://wrong.test/"}
            << "http://check.test/status.txt" << online;
        // The later file replaces both keys. An empty response is a value of its own and must not
        // bring back either "OK" or the standard words.
        QTest::newRow("response given, empty response given")
            << QStringList{main + "[connectivity]\nuri=http://a.test/\nresponse=OK",
                           etc + "z.conf=[connectivity]\nuri=http://b.test/generate_204\nresponse="}
            << "http://b.test/generate_204" << QString();
        // Files are listed out of order on purpose, as reading order must come from their names.
        // Keys merge one by one: 10-a sets the response to A, then 20-b replaces the address
        // alone, so the result mixes the two.
        QTest::newRow("conf.d in name order after the main file")
            << QStringList{etc + "20-b.conf=[connectivity]\nuri=http://b.test/",
                           etc + "10-a.conf=[connectivity]\nuri=http://a.test/\nresponse=A",
                           main + "[connectivity]\nuri=http://main.test/"}
            << "http://b.test/"
            << "A";
        // The response is R although 90 sorts after 50, so the run folder is read after the lib
        // folder whatever the file names. The main file then overrides the address and leaves the
        // response alone.
        QTest::newRow("packaged snippets come before the main file")
            << QStringList{lib + "90-check.conf=[connectivity]\nuri=http://lib.test/\nresponse=L",
                           run + "50-run.conf=[connectivity]\nresponse=R",
                           main + "[connectivity]\nuri=http://main.test/"}
            << "http://main.test/"
            << "R";
        // A file in etc hides a packaged one of the same name completely, even if it holds nothing
        // but a comment, so the packaged address is not used.
        QTest::newRow("a packaged snippet shadowed by one in etc")
            << QStringList{lib + "20-check.conf=[connectivity]\nuri=http://lib.test/", etc + "20-check.conf=# off"}
            << QString() << QString();
        QTest::newRow("enabled=false in a later file") << QStringList{main + "[connectivity]\nuri=http://check.test/",
                                                                      etc + "off.conf=[connectivity]\nenabled=false"}
                                                       << QString() << QString();
        // A zero interval switches the check off although an address is set; the next row shows
        // that another interval leaves it on.
        QTest::newRow("interval=0") << QStringList{main + "[connectivity]\nuri=http://check.test/\ninterval=0"}
                                    << QString() << QString();
        QTest::newRow("interval set") << QStringList{main + "[connectivity]\nuri=http://check.test/\ninterval=60"}
                                      << "http://check.test/" << online;
        QTest::newRow("empty uri") << QStringList{main + "[connectivity]\nuri=\nresponse=x"} << QString() << QString();
        // The address has to be an HTTP one, so this setting gives no check at all.
        QTest::newRow("not HTTP") << QStringList{main + "[connectivity]\nuri=ftp://check.test/"} << QString()
                                  << QString();
        QTest::newRow("a file not ending in .conf")
            << QStringList{etc + "check.conf.bak=[connectivity]\nuri=http://check.test/"} << QString() << QString();
    }
    void connectivityCheckFromNetworkManager()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, uri);
        QFETCH(QString, response);
        QTemporaryDir root;
        for (const QString &entry : files) {
            // Splits at the first equals sign, because the contents have more of them; the paths
            // must therefore contain none.
            const qsizetype split = entry.indexOf(QLatin1Char('='));
            const QString path = root.filePath(entry.left(split));
            // Each snippet lies several folders deep and the temporary root starts empty, so the
            // folders have to be made before the file can be opened.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file object ends with each pass of the loop, which flushes and closes it, so
            // everything is on disk before the configuration is read.
            file.write(entry.mid(split + 1).toUtf8());
        }
        // The root is passed in, so the machine's own NetworkManager settings cannot influence the
        // result.
        const auto check = ConnectivityCheck::fromNetworkManager(root.path());
        QCOMPARE(check.has_value(), !uri.isNull());
        // Guards the access below, since rows that expect no check end with an empty optional.
        if (check) {
            QCOMPARE(check->uri, uri);
            QCOMPARE(check->response, response.toUtf8());
        }
    }

    // Covers the two ways of judging an answer. With expected words, the status must be 200 and
    // the body must start with them; with none, a 204 or an empty 200 means open internet.
    void connectivityAnswers_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("open");
        const QByteArray online("NetworkManager is online");
        // The trailing newline is allowed because the body is compared by its beginning.
        QTest::newRow("the expected words") << online << 200 << online + "\n" << true;
        QTest::newRow("a sign-in page") << online << 200 << QByteArray("<html>Log in</html>") << false;
        QTest::newRow("a redirect") << online << 302 << QByteArray() << false;
        // The right words are not enough by themselves: the status is checked too.
        QTest::newRow("the words with an error status") << online << 503 << online << false;
        QTest::newRow("nothing expected: 204") << QByteArray() << 204 << QByteArray() << true;
        QTest::newRow("nothing expected: empty 200") << QByteArray() << 200 << QByteArray() << true;
        // With nothing expected, any body under a 200 points to a page put in the way, such as a
        // sign-in form.
        QTest::newRow("nothing expected: a page") << QByteArray() << 200 << QByteArray("<html>") << false;
    }
    void connectivityAnswers()
    {
        QFETCH(QByteArray, response);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, open);
        const ConnectivityCheck check{QStringLiteral("http://check.test/"), response};
        QCOMPARE(check.isOpenInternet(status, body), open);
    }
};

// No GUI application is created, so these tests also run on a machine without a display.
QTEST_GUILESS_MAIN(TestDiagnosticsService)
#include "test_diagnostics_service.moc"
