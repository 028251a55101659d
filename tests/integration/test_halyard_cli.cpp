// halyard-cli as a black box against the local unbound and the fixtures,
// with kdig as the reference for the answers; `diagnose` against the same
// unbound, coturn, caddy and the probe fixture.

#include "peers.h"

#include "models/diagnostics.h"
#include "platform/asset_reader.h"
#include "services/probes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// exitCode stays at -1 unless the process ended normally in time, so a crash or a hang cannot
// match the 0 to 3 the tests expect. json() parses `out` anew at every call, and output that is
// not JSON gives a null document whose object() and array() are empty.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonDocument json() const { return QJsonDocument::fromJson(out); }
};

// Returns without waiting, so a caller can start several runs and let them overlap. The process
// has no parent: whoever launches it must hand it to finish(), which deletes it.
QProcess *launch(const QStringList &args)
{
    auto *process = new QProcess;
    process->start(QStringLiteral(HALYARD_CLI_PATH), args);
    return process;
}

// Blocks until the process ends, then collects its output and deletes it, so the pointer is dead
// afterwards and a process can be finished only once.
Run finish(QProcess *process)
{
    Run run;
    // The CLI's own limits are 6 s per step; this only guards against a hang.
    if (process->waitForFinished(30000) && process->exitStatus() == QProcess::NormalExit) {
        run.exitCode = process->exitCode();
    } else {
        // Reached on a timeout, a crash or a program that could not be started. The second wait
        // lets a killed process end before its output is read and its object deleted.
        process->kill();
        process->waitForFinished(2000);
    }
    // QProcess buffers both channels while it waits, so reading them after the exit loses nothing,
    // and a killed run still hands over what it had printed.
    run.out = process->readAllStandardOutput();
    run.err = process->readAllStandardError();
    delete process;
    return run;
}

Run cli(const QStringList &args)
{
    return finish(launch(args));
}

// Keeps the order of the JSON array. A missing or wrongly typed "addresses" reads as an empty
// array here, so tests that expect no address also look at the error and the exit status.
QStringList addresses(const QJsonObject &answer)
{
    QStringList out;
    for (const auto &value : answer["addresses"].toArray())
        out << value.toString();
    return out;
}

// The tests in their fixed order with their weights, written out here so
// that the report's score is checked against the rule, not against itself.
const QList<std::pair<QString, int>> kTests{{"internet_reachability", 0},
                                            {"ipv4", 0},
                                            {"ipv6", 0},
                                            {"captive_portal", 0},
                                            {"latency", 0},
                                            {"dns_resolution", 12},
                                            {"doh", 8},
                                            {"dot", 4},
                                            {"dns_hijack", 20},
                                            {"https_reachability", 12},
                                            {"tls_handshake", 10},
                                            {"quic", 6},
                                            {"websocket", 10},
                                            {"udp", 8}};

// Every test but the two that ask the operating system's resolver: a black
// box cannot point that resolver at a local peer, and a test must not send a
// query to the machine's real one. test_diagnostics_loopback covers those
// two with a scripted resolver.
QStringList localTests()
{
    // Filters kTests in place of naming the ids again, so the result keeps the table's order. The
    // report is matched to this list by position. 12 of the 14 ids remain, and their weights add
    // up to 58.
    QStringList ids;
    for (const auto &[id, weight] : kTests) {
        if (id != "dns_resolution" && id != "dns_hijack")
            ids << id;
    }
    return ids;
}

// The English table the CLI shows its texts from.
QString english(const QString &key)
{
    // A missing file and an unknown key both end as an empty string. Callers that build an
    // expectation from it check for empty first where an empty text could match by accident.
    const auto bytes = halyard::AssetReader().read(QStringLiteral("assets/translations/en.json"));
    return bytes ? QJsonDocument::fromJson(*bytes).object().value(key).toString() : QString();
}

// The key is the test's id behind a fixed prefix: "udp" is looked up as "test_udp".
QString titleOf(const QString &id)
{
    return english("test_" + id);
}

// One result line of the text report, taken apart by readReport(). `rest` keeps its leading space
// and separators, so tests can tell a latency from a detail by looking for " ms)" or " — ".
struct Line {
    QString id;
    QString status;
    QString rest; // " (12 ms)", " — detail", both or nothing
};

// The score as the rule has it: 0 when there is no route out, else the
// failed weight plus half (rounded up) of the warned, over the weight that
// counted (neither skipped nor pending), as a rounded percentage.
int scoreOf(const QList<Line> &lines)
{
    // With dot at warn and https_reachability, tls_handshake and websocket at fail, the penalty is
    // 2 + 12 + 10 + 10 = 34. Over a total of 58 that is 58.6, so the score is 59.
    int total = 0, penalty = 0;
    for (const Line &line : lines) {
        if (line.id == "internet_reachability" && line.status == "fail")
            return 0;
        // Stays 0 for an id that is not in the table, which then counts as little as a test of
        // weight 0.
        int weight = 0;
        for (const auto &[id, w] : kTests) {
            if (id == line.id)
                weight = w;
        }
        // A skipped or pending test leaves the total as well as the penalty, so it neither raises
        // nor lowers the percentage of the others.
        if (weight == 0 || line.status == "skipped" || line.status == "pending")
            continue;
        total += weight;
        if (line.status == "fail")
            penalty += weight;
        // Adding 1 before the integer division rounds an odd weight up: 5 would give 3, while
        // dot's 4 gives 2.
        if (line.status == "warn")
            penalty += (weight + 1) / 2;
    }
    // When nothing counted the total is 0, and the score is 0 without a division.
    return total == 0 ? 0 : int(std::lround(100.0 * penalty / total));
}

// The lower bounds are inclusive: 59 is still "moderate" and 60 is "high". These are the raw words
// of the JSON report; the text report shows a translated label in their place.
QString levelOf(int score)
{
    return score >= 60 ? "high" : score >= 30 ? "moderate" : score >= 10 ? "low" : "none";
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, with initTestCase()
// first, and calls a test once for each row its _data slot adds. The peers are members and so
// shared by all tests. m_certs is declared before them and therefore destroyed after them.
class TestHalyardCli : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    peers::Unbound m_unbound;
    QString ca() const { return m_certs.path(QStringLiteral("ca.pem")); }

    // The diagnostics' peers, started by the first test that needs them.
    peers::Coturn m_coturn;
    peers::Caddy m_caddy;
    peers::ProbeFixture m_probe;
    bool diagnosePeers()
    {
        // The chain below stops at the first peer that fails and starts the probe last, so a probe
        // with a port means that the other two are up as well. Tests call this themselves, so each
        // can also be run alone.
        if (m_probe.port() != 0)
            return true;
        return m_coturn.start() && m_caddy.start(m_certs) && m_probe.start(m_certs);
    }

    // diagnose pointed at the local peers: caddy's TCP port stands in for the
    // internet's, its UDP port answers QUIC, coturn answers STUN.
    QStringList diagnoseArgs(const QStringList &only) const
    {
        // Options and values stand as separate neighbours, and diagnoseAgainstLocalPeers() relies
        // on that when it replaces the value after an option. The ids go into one argument, joined
        // by commas. Every peer is named here, so that a run stays on this machine.
        return {"diagnose",
                "--only",
                only.join(','),
                "--endpoint",
                m_probe.origin(),
                "--doh-url",
                m_unbound.dohUrl(),
                "--dot-host",
                "localhost",
                "--dot-port",
                QString::number(m_unbound.dotPort()),
                "--reach",
                QStringLiteral("127.0.0.1:%1").arg(m_caddy.port()),
                "--quic",
                QStringLiteral("127.0.0.1:%1").arg(m_caddy.port()),
                "--stun",
                QStringLiteral("127.0.0.1:%1").arg(m_coturn.port()),
                "--ca-file",
                ca()};
    }

    // Reads the report: the eight header lines, then one line per test,
    // headed by its English title. Returns the result lines; none when any
    // line is out of shape.
    static QList<Line> readReport(const QByteArray &out, const QStringList &ids, QStringList &header)
    {
        // Decoded before it is cut up, because the columns below are counted in characters and the
        // dash before a detail takes more than one byte.
        const QString text = QString::fromUtf8(out);
        QList<Line> lines;
        // The final newline must be there, since chopped(1) removes the last character whatever it
        // is. Without the chop, split() would add an empty line at the end and the count would be
        // off by one.
        if (!text.endsWith('\n'))
            return lines;
        const QStringList all = text.chopped(1).split('\n');
        // For the 12 local tests the report must have exactly 20 lines, so an extra or a lost line
        // fails here and does not shift the results.
        if (all.size() != 8 + ids.size())
            return lines;
        // Filled only once the count is right. A caller must check the returned lines before it
        // indexes the header, which is otherwise still empty.
        header = all.mid(0, 8);
        // Group 1 is the status and group 2 the rest. Both parts of group 2 are optional but their
        // order is fixed, as in "pass (12 ms) — HTTP 200"; with neither, the group is an empty
        // string.
        static const QRegularExpression shape(
            QStringLiteral("^(pending|running|pass|warn|fail|skipped)((?: \\(\\d+ ms\\))?(?: — .+)?)$"));
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString &line = all[8 + i];
            // The title is padded to 24 characters, then one space.
            const QString title = titleOf(ids[i]);
            // The status starts at column 25, after 24 characters of title and one space.
            // leftJustified() pads but does not cut, so a longer title would push the status to
            // the right and the line would be refused.
            const auto match = shape.match(line.mid(25));
            if (title.isEmpty() || !match.hasMatch() || !line.startsWith(title.leftJustified(24) + ' '))
                return {};
            lines << Line{ids[i], match.captured(1), match.captured(2)};
        }
        return lines;
    }

private slots:
    void initTestCase()
    {
        // The certificates come first because unbound is started with them. If either check fails,
        // Qt Test runs none of the tests.
        QVERIFY(m_certs.generate());
        QVERIFY(m_unbound.start(m_certs));
    }

    // The rows come from the peers' own zone data, in a column called "name", and include names
    // for which no address is expected.
    void resolveMatchesKdig_data() { peers::addZoneRows(); }
    void resolveMatchesKdig()
    {
        QFETCH(QString, name);
        // The options follow the positional words, and --json and --ca-file come in a different
        // order in the two calls, so both orders have to parse.
        const Run doh = cli({"resolve", "doh", m_unbound.dohUrl(), name, "--ca-file", ca(), "--json"});
        const Run dot = cli({"resolve", "dot", "localhost", name, "--port", QString::number(m_unbound.dotPort()),
                             "--json", "--ca-file", ca()});
        const auto expectedDoh = peers::kdig(m_certs, m_unbound.dohPort(), true, name);
        const auto expectedDot = peers::kdig(m_certs, m_unbound.dotPort(), false, name);
        // An absent result means that the reference query itself failed. An empty list is
        // something else: a valid answer without addresses, handled in the loop below.
        QVERIFY(expectedDoh && expectedDot);
        const QList<std::pair<Run, QStringList>> cases{{doh, *expectedDoh}, {dot, *expectedDot}};
        for (const auto &[run, expected] : cases) {
            const QJsonObject answer = run.json().object();
            // The object has the same five keys whether the lookup worked or not, so a field that
            // is added or left out on one path shows up here.
            QCOMPARE(answer.keys().size(), 5);
            // The lists are compared by position, so the order of the addresses counts as well as
            // their values.
            QCOMPARE(addresses(answer), expected);
            if (expected.isEmpty()) {
                // A name without addresses is a failure for the CLI, with its own error text and
                // exit status 1, even though the resolver was reached.
                QCOMPARE(answer["error"].toString(), QStringLiteral("no answer"));
                QCOMPARE(answer["ok"].toBool(), false);
                QCOMPARE(run.exitCode, 1);
            } else {
                // isNull() is false for a key that is absent, so this asks for an "error" key that
                // is present and holds null.
                QVERIFY(answer["error"].isNull());
                QCOMPARE(answer["ok"].toBool(), true);
                QCOMPARE(run.exitCode, 0);
            }
        }
        QCOMPARE(doh.json()["transport"].toString(), QStringLiteral("doh"));
        QCOMPARE(dot.json()["transport"].toString(), QStringLiteral("dot"));
    }

    void plainOutputIsReadable()
    {
        const Run run = cli({"resolve", "doh", m_unbound.dohUrl(), "a.halyard.test", "--ca-file", ca()});
        QCOMPARE(run.exitCode, 0);
        // The addresses come one to a line in front of the summary in brackets. The comparison
        // stops after "(doh, ", so the rest of the summary is left open.
        QVERIFY(run.out.startsWith("192.0.2.1\n192.0.2.2\n(doh, "));
    }

    void resolveSystemLocalhost()
    {
        // Only the status and the transport are checked: whether localhost gives an IPv4 address,
        // an IPv6 address or both depends on the machine.
        const Run run = cli({"resolve", "system", "localhost", "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.json()["transport"].toString(), QStringLiteral("system"));
    }

    // Errors as the user sees them. The stalls run at the product's 6-second
    // limit (the CLI has no other), side by side so they cost one wait.
    void errorTexts()
    {
        // These fixtures are locals and go away when the function returns, so the runs that talk
        // to them have to be finished inside it.
        peers::Fixture forbidden, stallH2, stallDot, shortDot, rogue;
        QVERIFY(forbidden.start("raw-403", m_certs));
        QVERIFY(stallH2.start("raw-stall", m_certs));
        QVERIFY(stallDot.start("dot-stall", m_certs));
        QVERIFY(shortDot.start("dot-short", m_certs));
        QVERIFY(rogue.start("raw-multi", m_certs, "rogue"));
        const QString dotPortShort = QString::number(shortDot.port());
        // All seven processes are started before the first one is waited for. The order matters,
        // since each is matched by its index with the text in `expected`.
        QProcess *runs[] = {
            launch({"resolve", "doh", forbidden.url(), "a.halyard.test", "--ca-file", ca(), "--json"}),
            launch({"resolve", "doh", stallH2.url(), "a.halyard.test", "--ca-file", ca(), "--json"}),
            launch({"resolve", "dot", "localhost", "a.halyard.test", "--port", QString::number(stallDot.port()),
                    "--ca-file", ca(), "--json"}),
            launch(
                {"resolve", "dot", "localhost", "a.halyard.test", "--port", dotPortShort, "--ca-file", ca(), "--json"}),
            launch({"resolve", "doh", rogue.url(), "a.halyard.test", "--ca-file", ca(), "--json"}),
            // The test CA is not in the system store: without --ca-file nothing
            // is trusted.
            launch({"resolve", "doh", m_unbound.dohUrl(), "a.halyard.test", "--json"}),
            launch({"resolve", "dot", "localhost", "a.halyard.test", "--port", QString::number(m_unbound.dotPort()),
                    "--json"}),
        };
        // "*" stands for a reason whose wording is not fixed. It must be non-empty, no longer than
        // 80 characters and not "timeout", because these peers fail at once and a timeout would
        // hide the real cause.
        const char *expected[] = {"HTTP 403", "timeout", "timeout", "short response", "*", "*", "*"};
        for (int i = 0; i < 7; ++i) {
            const Run run = finish(runs[i]);
            // A failed lookup exits with 1 but still prints its JSON object, with no addresses and
            // the reason under "error".
            QCOMPARE(run.exitCode, 1);
            const QJsonObject answer = run.json().object();
            QVERIFY(addresses(answer).isEmpty());
            const QString error = answer["error"].toString();
            if (QByteArray(expected[i]) == "*") {
                QVERIFY2(!error.isEmpty() && error != "timeout" && error.size() <= 80, qPrintable(error));
            } else {
                QCOMPARE(error, QString::fromLatin1(expected[i]));
            }
        }
    }

    void benchmarkKeepsGivenResolvers()
    {
        // Nothing is meant to listen on a port from freePort(), so this resolver refuses the
        // connection at once and no limit has to run out.
        const QString dead = QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort());
        const Run run = cli({"benchmark", "--resolver", "dead=" + dead, "--resolver", "local=" + m_unbound.dohUrl(),
                             "--ca-file", ca(), "--json"});
        // One resolver that answers is enough for exit status 0. With the dead one alone, at the
        // end of this test, it is 1.
        QCOMPARE(run.exitCode, 0);
        const QJsonArray list = run.json().array();
        QCOMPARE(list.size(), 2);
        // The dead resolver was given first and yet comes second: the list is ordered by result,
        // not by the command line.
        QCOMPARE(list[0]["id"].toString(), QStringLiteral("local"));
        QCOMPARE(list[0]["ok"].toBool(), true);
        QVERIFY(list[0]["latency_ms"].toInt() > 0);
        QCOMPARE(list[1]["name"].toString(), QStringLiteral("dead"));
        // -1 marks a resolver without a measurement, so a reader of the JSON must not take the
        // smallest number for the fastest.
        QCOMPARE(list[1]["latency_ms"].toInt(), -1);
        // The reason comes along with the failure only.
        QVERIFY(list[0]["error"].isNull());
        QVERIFY(!list[1]["error"].toString().isEmpty());
        QVERIFY(run.err.isEmpty()); // no progress noise when not on a terminal

        const Run none = cli({"benchmark", "--resolver", "dead=" + dead, "--json"});
        QCOMPARE(none.exitCode, 1);
    }

    // On a terminal the benchmark shows how far it got. `script` (util-linux,
    // always on Debian) gives the CLI a pseudo-terminal.
    void benchmarkShowsProgressOnATerminal()
    {
        // `script` takes the command as one string and gives it to a shell, so the paths and the
        // URL must not contain spaces or characters that the shell treats specially.
        const QString command = QStringLiteral("%1 benchmark --resolver local=%2 --ca-file %3")
                                    .arg(QStringLiteral(HALYARD_CLI_PATH), m_unbound.dohUrl(), ca());
        QProcess *process = new QProcess;
        // -q leaves out script's own messages and -e passes on the exit status of the command,
        // without which the check below would not see the CLI's. The recording goes to /dev/null.
        process->start(QStringLiteral("script"), {"-qec", command, "/dev/null"});
        const Run run = finish(process);
        QCOMPARE(run.exitCode, 0);
        // The pseudo-terminal carries stdout and stderr together, so the progress is found in
        // `out`. The count runs to 3 although only one resolver was given.
        QVERIFY2(run.out.contains("measuring 1/3") && run.out.contains("measuring 3/3"), run.out.constData());
        QVERIFY(run.out.contains("local"));
    }

    // One run per row, as text and as JSON side by side. Every row's failures
    // come from refused connections, so none of them waits out a limit.
    void diagnoseAgainstLocalPeers_data()
    {
        // `change` selects what the test breaks: "service down" and "no route" are compared
        // literally in its body, and an empty string leaves the peers as they are.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("failing"); // "id=status" for what does not pass
        QTest::addColumn<int>("score");           // worked out by hand
        QTest::newRow("healthy peers") << QString() << QStringList{} << 0;
        // (https 12 + tls 10 + websocket 10 + half of dot's 4) / 58 -> 59
        QTest::newRow("probe service and DoT down") << "service down"
                                                    << QStringList{"captive_portal=warn", "https_reachability=fail",
                                                                   "tls_handshake=fail", "websocket=fail", "dot=warn"}
                                                    << 59;
        // By weight alone this row would score 32 / 58, or 55. The failed internet_reachability
        // overrides that with 0, which is why the run must also say that nothing was measured.
        QTest::newRow("no route out scores 0 whatever else failed")
            << "no route" << QStringList{"internet_reachability=fail", "latency=fail",       "captive_portal=warn",
                                         "https_reachability=fail",    "tls_handshake=fail", "websocket=fail"}
            << 0;
    }
    void diagnoseAgainstLocalPeers()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, failing);
        QFETCH(int, score);
        QVERIFY(diagnosePeers());
        const QStringList ids = localTests();
        // Asked for out of order: the report keeps the fixed order.
        QStringList asked = ids;
        std::reverse(asked.begin(), asked.end());
        QStringList args = diagnoseArgs(asked);
        // The closed port that the changes below point at. A connection to it is refused, so the
        // runs do not slow down.
        const QString closed = QString::number(peers::freePort());
        // The lambda edits `args` itself. The option has to be in the list already: indexOf()
        // gives -1 for an unknown one, and the word "diagnose" would be overwritten.
        auto set = [&args](const QString &option, const QString &value) { args[args.indexOf(option) + 1] = value; };
        if (change == "service down" || change == "no route")
            set("--endpoint", "https://localhost:" + closed);
        // Only this row cuts off DoT. Without a route, DoT, DoH, QUIC and UDP still reach their
        // local peers and are expected to pass.
        if (change == "service down")
            set("--dot-port", closed);
        if (change == "no route")
            set("--reach", "127.0.0.1:" + closed);

        // Two separate processes with the same arguments. Their latencies can differ, so the
        // comparisons further down use statuses and the presence of a latency, not its value.
        QProcess *textRun = launch(args);
        QProcess *jsonRun = launch(args + QStringList{"--json"});
        const Run text = finish(textRun);
        const Run json = finish(jsonRun);
        // A finished run, whatever it found; without a route out nothing was
        // measured, and that is no clean result.
        const bool noRoute = change == "no route";
        QCOMPARE(text.exitCode, noRoute ? 3 : 0);
        QCOMPARE(json.exitCode, noRoute ? 3 : 0);
        QVERIFY(text.err.isEmpty()); // no progress noise when not on a terminal

        QStringList header;
        const QList<Line> lines = readReport(text.out, ids, header);
        // Has to come before the header is indexed: readReport() leaves it empty when the number
        // of lines is wrong.
        QVERIFY2(lines.size() == ids.size(), text.out.constData());
        QCOMPARE(header[0], QStringLiteral("Halyard diagnostics"));
        // The fraction may have three digits or six. The pattern is anchored at both ends, so a
        // time zone after it would not match.
        QVERIFY2(QRegularExpression(R"(^started: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                     .match(header[1])
                     .hasMatch(),
                 qPrintable(header[1]));
        // No country unless asked for.
        QVERIFY2(QRegularExpression("^network: (unknown|wifi|ethernet)$").match(header[2]).hasMatch(),
                 qPrintable(header[2]));
        QCOMPARE(header[3], "resolver: " + m_unbound.dohUrl());
        QCOMPARE(header[4], QStringLiteral("profile: Default Safe"));
        QCOMPARE(header[7], QStringLiteral("---"));

        // What does not pass is exactly what the row broke; the two address
        // tests depend on this machine's interfaces.
        const bool v4 = halyard::Probes::hasAddress(QAbstractSocket::IPv4Protocol);
        const bool v6 = halyard::Probes::hasAddress(QAbstractSocket::IPv6Protocol);
        int passed = 0, failed = 0;
        for (const Line &line : lines) {
            // A test counts as passing unless the row lists it. An entry such as "dot=warn" is
            // split at the sign into the id "dot" and the status "warn".
            QString expected = "pass";
            for (const QString &entry : failing) {
                if (entry.section('=', 0, 0) == line.id)
                    expected = entry.section('=', 1);
            }
            // A missing IPv4 address is a failure but a missing IPv6 address only a warning. Both
            // tests have weight 0, so the score of the row is the same on any machine.
            if (line.id == "ipv4" && !v4)
                expected = "fail";
            if (line.id == "ipv6" && !v6)
                expected = "warn";
            QVERIFY2(line.status == expected, qPrintable(line.id + ": " + line.status + line.rest));
            passed += line.status == "pass";
            failed += line.status == "fail";
        }
        // Recomputes the score from the printed statuses and compares it with the number worked
        // out by hand in the row. The score the CLI prints is checked separately, in the header
        // and in the JSON.
        QCOMPARE(scoreOf(lines), score);
        // The latency range appears only if the latency test got a result, so the row without a
        // route has none.
        const bool bucket = !failing.contains("latency=fail");
        const QString level = english(halyard::interferenceLabelKey(halyard::interferenceLevelOf(score)));
        QVERIFY(!level.isEmpty());
        if (noRoute) {
            QVERIFY2(header[5].startsWith("nothing could be measured"), qPrintable(header[5]));
        } else {
            QCOMPARE(header[5], QStringLiteral("interference score: %1 (%2)").arg(score).arg(level) +
                                    (bucket ? QStringLiteral(" · latency 0-20 ms") : QString())); // loopback
        }
        // Warnings, failures and skipped tests stay in the second number. With both address
        // families present, the row with the service down has five tests that do not pass and
        // reads 7/12.
        QCOMPARE(header[6], QStringLiteral("passed: %1/%2").arg(passed).arg(ids.size()));
        for (const Line &line : lines) {
            if (line.id == "internet_reachability" && line.status == "pass") {
                // The \1 ties the detail to the latency in brackets: " (3 ms) — 3 ms" matches, "
                // (3 ms) — 4 ms" does not.
                QVERIFY(QRegularExpression(R"(^ \((\d+) ms\) — \1 ms$)").match(line.rest).hasMatch());
            }
            if (line.id == "https_reachability" && line.status == "pass")
                QCOMPARE(line.rest.section(" — ", 1), QStringLiteral("HTTP 200"));
        }

        // The JSON form tells the same run.
        const QJsonObject report = json.json().object();
        // The default of -1 makes a missing key fail. A plain toInt() would give 0, which is the
        // right score in two of the three rows.
        QCOMPARE(report["interference_score"].toInt(-1), score);
        // The default is the opposite of what is expected, so a missing "measured" fails in every
        // row.
        QCOMPARE(report["measured"].toBool(noRoute), !noRoute);
        QCOMPARE(report["level"].toString(), levelOf(score));
        QCOMPARE(report["pass_count"].toInt(-1), passed);
        QCOMPARE(report["fail_count"].toInt(-1), failed);
        if (bucket) {
            QCOMPARE(report["latency_bucket"].toString(), QStringLiteral("0-20"));
        } else {
            // The key stays in the object with a null value, as "country" does below; an absent
            // key would not pass isNull().
            QVERIFY(report["latency_bucket"].isNull());
        }
        QVERIFY(report["country"].isNull());
        QCOMPARE(report["resolver"].toString(), m_unbound.dohUrl());
        QCOMPARE(report["profile"].toString(), QStringLiteral("Default Safe"));
        QVERIFY(!report["finished_at"].toString().isEmpty());
        const QJsonArray results = report["results"].toArray();
        QCOMPARE(results.size(), ids.size());
        // Results are matched by position with `ids`, which holds both forms of the report to the
        // fixed order although the tests were asked for in reverse.
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QJsonObject result = results[i].toObject();
            QCOMPARE(result["id"].toString(), ids[i]);
            QCOMPARE(result["status"].toString(), lines[i].status);
            // The text shows a detail key in words; JSON keeps the key.
            const QString detail = result["detail"].toString();
            // Details that begin with "detail" are translation keys. Others, such as "HTTP 200",
            // are already text and are not looked up.
            if (detail.startsWith("detail"))
                QCOMPARE(lines[i].rest.section(" — ", 1), english(detail));
            // The record's own keys, the optional two only where the line has them.
            QCOMPARE(result.contains("latency_ms"), lines[i].rest.contains(" ms)"));
            QCOMPARE(result.contains("detail"), lines[i].rest.contains(" — "));
            // Three keys are fixed and two optional, so a result has three to five. A latency or a
            // detail that does not exist is left out, unlike the report's own fields, which are
            // null.
            QCOMPARE(result.size(), 3 + int(result.contains("latency_ms")) + int(result.contains("detail")));
        }
    }

    // The country comes from the probe service's /probe/where only when asked.
    void diagnoseEnrichAddsTheCountry()
    {
        QVERIFY(diagnosePeers());
        // The country does not hang on the other tests: it has to appear although only ipv4 was
        // asked for.
        QStringList args = diagnoseArgs({"ipv4"}) << "--enrich";
        QProcess *textRun = launch(args);
        QProcess *jsonRun = launch(args + QStringList{"--json"});
        const Run text = finish(textRun);
        const Run json = finish(jsonRun);
        QCOMPARE(text.exitCode, 0);
        const QStringList lines = QString::fromUtf8(text.out).split('\n');
        // value(2) is the third header line, the one that normally holds the network type alone.
        // It gives an empty string when the output is too short, so the check fails without an
        // index out of range.
        QVERIFY2(QRegularExpression("^network: (unknown|wifi|ethernet) · TR$").match(lines.value(2)).hasMatch(),
                 text.out.constData());
        QCOMPARE(json.json()["country"].toString(), QStringLiteral("TR"));
    }

    // On a terminal each test shows as it starts and as it ends, on stderr,
    // and the report still follows.
    void diagnoseShowsProgressOnATerminal()
    {
        QVERIFY(diagnosePeers());
        QStringList command{QStringLiteral(HALYARD_CLI_PATH)};
        // Joined with spaces for the shell that `script` starts, so again no argument may contain
        // a space or a special character.
        command << diagnoseArgs({"internet_reachability", "udp"});
        QProcess *process = new QProcess;
        process->start(QStringLiteral("script"), {"-qec", command.join(' '), "/dev/null"});
        const Run run = finish(process);
        QCOMPARE(run.exitCode, 0);
        const QByteArray udp = titleOf("udp").toUtf8();
        QVERIFY(!udp.isEmpty());
        // The padding is counted in bytes here, which equals the report's 24 characters only as
        // long as this title is plain ASCII.
        const QByteArray running = udp.leftJustified(24, ' ') + " running";
        const QByteArray done = udp.leftJustified(24, ' ') + " pass (";
        // ESC [K clears the line from the cursor on, so the result replaces the "running" text.
        // The open bracket after "pass" requires a latency to be shown.
        QVERIFY2(run.out.contains(running) && run.out.contains("\033[K" + done), run.out.constData());
        // Both streams arrive in one here, so their positions show that the progress came before
        // the report.
        QVERIFY(run.out.indexOf(running) < run.out.indexOf("Halyard diagnostics"));
    }

    // The command line as a person meets it: help, version, input errors and
    // reasons, each by its exit status and a piece of what it prints.
    void commandLine_data()
    {
        // The fragment has to be found in the named stream only, so these rows also pin down that
        // help and results go to stdout and input errors to stderr.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stream"); // "out" or "err"
        QTest::addColumn<QString>("fragment");
        const QString what = "halyard-cli: Halyard's DNS resolver and network diagnostics on a terminal.\n";
        QTest::newRow("--help says what the tool is first") << QStringList{"--help"} << 0 << "out" << what;
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "out" << what;
        QTest::newRow("help") << QStringList{"help"} << 0 << "out" << what;
        // The help wins over the command: the run does not start, although the words before --help
        // are a valid call.
        QTest::newRow("help with an option after a command word")
            << QStringList{"diagnose", "--only", "udp", "--help"} << 0 << "out"
            << "halyard-cli diagnose: run the app's network tests";
        QTest::newRow("resolve --help") << QStringList{"resolve", "--help"} << 0 << "out"
                                        << "examples:\n  halyard-cli resolve system example.com\n";
        QTest::newRow("help resolve") << QStringList{"help", "resolve"} << 0 << "out"
                                      << "halyard-cli resolve doh https://dns.quad9.net/dns-query example.com";
        QTest::newRow("help hijack") << QStringList{"help", "hijack"} << 0 << "out"
                                     << "halyard-cli hijack --doh-url https://dns.quad9.net/dns-query";
        QTest::newRow("benchmark -h") << QStringList{"benchmark", "-h"} << 0 << "out"
                                      << "A resolver that never answered is \"unreachable\", with the reason.";
        QTest::newRow("diagnose help documents exit 3") << QStringList{"help", "diagnose"} << 0 << "out"
                                                        << "3 no route to the internet: nothing could be measured";
        QTest::newRow("help for no command") << QStringList{"help", "lookup"} << 2 << "err"
                                             << "no command is called lookup";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "out"
                                   << QStringLiteral("halyard-cli %1\n").arg(HALYARD_VERSION);
        QTest::newRow("unknown command") << QStringList{"lookup", "x"} << 2 << "err"
                                         << "no command is called lookup";
        QTest::newRow("missing argument") << QStringList{"resolve", "system"} << 2 << "err"
                                          << "resolve system NAME";
        QTest::newRow("resolve: URL not a URL")
            << QStringList{"resolve", "doh", "dns.quad9.net", "a.test"} << 2 << "err"
            << "URL takes an https:// URL";
        QTest::newRow("hijack: URL not https") << QStringList{"hijack", "--doh-url", "http://localhost/q"} << 2 << "err"
                                               << "--doh-url takes an https:// URL";
        // The scheme is right here, but the host has an empty label between its two dots, so it is
        // refused with the same text.
        QTest::newRow("hijack: URL host invalid") << QStringList{"hijack", "--doh-url", "https://a..b/q"} << 2 << "err"
                                                  << "--doh-url takes an https:// URL";
        QTest::newRow("benchmark: URL invalid")
            << QStringList{"benchmark", "--resolver", "x=ftp://localhost/q"} << 2 << "err"
            << "--resolver takes an https:// URL";
        QTest::newRow("name: empty label") << QStringList{"resolve", "system", "a..test"} << 2 << "err"
                                           << "NAME takes a host name";
        // A label may have 63 characters at most; this one is a single character over.
        QTest::newRow("name: label of 64") << QStringList{"resolve", "system", QString(64, 'a') + ".test"} << 2 << "err"
                                           << "NAME takes a host name";
        // Five times 49 letters and a dot make 250, and "abcd" brings it to 254, one over the
        // limit. All labels are short, so the total length alone must cause the refusal.
        QTest::newRow("name: 254 characters")
            << QStringList{"resolve", "system", (QString(49, 'a') + '.').repeated(5) + "abcd"} << 2 << "err"
            << "NAME takes a host name";
        QTest::newRow("name: a label ending in -") << QStringList{"resolve", "system", "bad-.test"} << 2 << "err"
                                                   << "NAME takes a host name";
        QTest::newRow("name: a character no name has") << QStringList{"resolve", "system", "a!b.test"} << 2 << "err"
                                                       << "NAME takes a host name";
        QTest::newRow("dot: host invalid") << QStringList{"resolve", "dot", "-dns.test", "a.test"} << 2 << "err"
                                           << "HOST takes a host name";
        // Shared by the next three rows. The name in the first of them has 63 + 1 + 4 * 47 + 1 =
        // 253 characters, so both limits are reached but not passed; exit status 1 in place of 2
        // shows that it got as far as the lookup.
        const QString dead = QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort());
        // The longest valid names go on to a resolver (a refused local one).
        QTest::newRow("name: label of 63, 253 characters")
            << QStringList{"resolve", "doh", dead, QString(63, 'a') + '.' + (QString(46, 'b') + '.').repeated(4) + "c",
                           "--json"}
            << 1 << "out"
            << "\"ok\":false";
        QTest::newRow("hijack: unknown says why") << QStringList{"hijack", "--doh-url", dead} << 1 << "out"
                                                  << "verdict: unknown\nreason: the DoH resolver gave no answer: ";
        QTest::newRow("benchmark: unreachable says why")
            << QStringList{"benchmark", "--resolver", "dead=" + dead} << 1 << "out"
            << "unreachable: ";
        QTest::newRow("diagnose: no route out") << QStringList{"diagnose", "--only", "internet_reachability", "--reach",
                                                               "127.0.0.1:" + QString::number(peers::freePort())}
                                                << 3 << "out"
                                                << "nothing could be measured";
        // "Internet reachability" has 21 characters, so three of padding and the separating space
        // make the four before "fail". The failed test shows no latency.
        QTest::newRow("diagnose: a detail in words")
            << QStringList{"diagnose", "--only", "internet_reachability", "--reach",
                           "127.0.0.1:" + QString::number(peers::freePort())}
            << 3 << "out"
            << "Internet reachability    fail — No route to the internet\n";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stream);
        QFETCH(QString, fragment);
        const Run run = cli(args);
        const QString out = QString::fromUtf8(stream == "out" ? run.out : run.err);
        // Checked before the exit status, so that a failure shows what the CLI printed and not
        // just two numbers.
        QVERIFY2(out.contains(fragment), qPrintable(out));
        QCOMPARE(run.exitCode, exitCode);
        // Help is the whole answer and starts with what the tool, or the
        // command, is.
        if (args.contains("--help") || args.contains("-h") || args.value(0) == "help")
            QVERIFY2(exitCode != 0 || out.startsWith("halyard-cli"), qPrintable(out));
    }

    // Each command's help is its own.
    void helpDiffersByCommand()
    {
        // A set drops duplicates, so its size reaches 5 only if the four command helps and the
        // general one all differ.
        QSet<QByteArray> texts;
        for (const char *command : {"resolve", "hijack", "benchmark", "diagnose"}) {
            const Run help = cli({command, "--help"});
            QCOMPARE(help.exitCode, 0);
            // Both ways to ask for a command's help must give the same bytes.
            QCOMPARE(cli({"help", command}).out, help.out);
            texts.insert(help.out);
        }
        texts.insert(cli({"--help"}).out);
        QCOMPARE(texts.size(), 5);
    }

    void usageErrors_data()
    {
        // Some rows repeat inputs from commandLine_data(). There the wording is checked, here the
        // form: status 2, nothing on stdout and one line on stderr.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"lookup", "x"};
        QTest::newRow("unknown transport") << QStringList{"resolve", "udp", "x"};
        QTest::newRow("missing name") << QStringList{"resolve", "doh", "https://localhost/"};
        QTest::newRow("extra word") << QStringList{"resolve", "system", "a", "b"};
        QTest::newRow("bad port") << QStringList{"resolve", "dot", "h", "n", "--port", "70000"};
        QTest::newRow("port without value") << QStringList{"resolve", "dot", "h", "n", "--port"};
        QTest::newRow("hijack without url") << QStringList{"hijack"};
        QTest::newRow("bad resolver") << QStringList{"benchmark", "--resolver", "nourl"};
        QTest::newRow("unknown option") << QStringList{"resolve", "system", "a", "--fast"};
        // /dev/null can be read but holds no certificate. The file is checked even though a system
        // lookup is asked for.
        QTest::newRow("ca file without certificates")
            << QStringList{"resolve", "system", "a", "--ca-file", "/dev/null"};
        QTest::newRow("diagnose: unknown test") << QStringList{"diagnose", "--only", "ipv4,dnss"};
        // After the split at the comma only blanks are left, which must count as no test given and
        // not as a wish for all of them.
        QTest::newRow("diagnose: no test") << QStringList{"diagnose", "--only", " , "};
        // An error that repeated this id as it stands would print its newline and break the rule
        // of a single line on stderr.
        QTest::newRow("diagnose: control bytes in a test id") << QStringList{"diagnose", "--only", "ipv4\n\033[2Jx"};
        QTest::newRow("diagnose: only and no-dot") << QStringList{"diagnose", "--only", "udp", "--no-dot"};
        QTest::newRow("diagnose: extra word") << QStringList{"diagnose", "now"};
        QTest::newRow("diagnose: endpoint with a path")
            << QStringList{"diagnose", "--endpoint", "https://localhost/probe"};
        QTest::newRow("diagnose: endpoint not https") << QStringList{"diagnose", "--endpoint", "http://localhost"};
        QTest::newRow("diagnose: endpoint port out of range")
            << QStringList{"diagnose", "--endpoint", "https://localhost:70000"};
        QTest::newRow("diagnose: doh url not https") << QStringList{"diagnose", "--doh-url", "ftp://localhost/q"};
        QTest::newRow("diagnose: peer without port") << QStringList{"diagnose", "--stun", "127.0.0.1"};
        QTest::newRow("diagnose: peer port 0") << QStringList{"diagnose", "--reach", "127.0.0.1:0"};
        // Without brackets it cannot be told where the address ends and the port begins.
        QTest::newRow("diagnose: IPv6 peer without brackets") << QStringList{"diagnose", "--quic", "::1:443"};
        QTest::newRow("diagnose: peer host with a path") << QStringList{"diagnose", "--quic", "a/b:443"};
        QTest::newRow("diagnose: DoT host with a space") << QStringList{"diagnose", "--dot-host", "a b"};
        QTest::newRow("diagnose: --port") << QStringList{"diagnose", "--port", "853"};
        QTest::newRow("diagnose option on another command") << QStringList{"resolve", "system", "a", "--enrich"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run run = cli(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        // Exactly one newline, so an error is one complete line, neither cut off nor followed by
        // the help text.
        QCOMPARE(run.err.count('\n'), 1);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestHalyardCli)
#include "test_halyard_cli.moc"
