// halyard-cli as a black box against the local unbound and the fixtures,
// with kdig as the reference for the answers.

#include "peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

struct Run {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QJsonDocument json() const { return QJsonDocument::fromJson(out); }
};

QProcess *launch(const QStringList &args) {
  auto *process = new QProcess;
  process->start(QStringLiteral(HALYARD_CLI_PATH), args);
  return process;
}

Run finish(QProcess *process) {
  Run run;
  // The CLI's own limits are 6 s per step; this only guards against a hang.
  if (process->waitForFinished(30000) && process->exitStatus() == QProcess::NormalExit) {
    run.exitCode = process->exitCode();
  } else {
    process->kill();
    process->waitForFinished(2000);
  }
  run.out = process->readAllStandardOutput();
  run.err = process->readAllStandardError();
  delete process;
  return run;
}

Run cli(const QStringList &args) { return finish(launch(args)); }

QStringList addresses(const QJsonObject &answer) {
  QStringList out;
  for (const auto &value : answer["addresses"].toArray()) out << value.toString();
  return out;
}

}  // namespace

class TestHalyardCli : public QObject {
  Q_OBJECT

  peers::Certs m_certs;
  peers::Unbound m_unbound;
  QString ca() const { return m_certs.path(QStringLiteral("ca.pem")); }

 private slots:
  void initTestCase() {
    QVERIFY(m_certs.generate());
    QVERIFY(m_unbound.start(m_certs));
  }

  void resolveMatchesKdig_data() { peers::addZoneRows(); }
  void resolveMatchesKdig() {
    QFETCH(QString, name);
    const Run doh = cli({"resolve", "doh", m_unbound.dohUrl(), name, "--ca-file", ca(), "--json"});
    const Run dot = cli({"resolve", "dot", "localhost", name, "--port",
                         QString::number(m_unbound.dotPort()), "--json", "--ca-file", ca()});
    const auto expectedDoh = peers::kdig(m_certs, m_unbound.dohPort(), true, name);
    const auto expectedDot = peers::kdig(m_certs, m_unbound.dotPort(), false, name);
    QVERIFY(expectedDoh && expectedDot);
    const QList<std::pair<Run, QStringList>> cases{{doh, *expectedDoh}, {dot, *expectedDot}};
    for (const auto &[run, expected] : cases) {
      const QJsonObject answer = run.json().object();
      QCOMPARE(answer.keys().size(), 5);
      QCOMPARE(addresses(answer), expected);
      if (expected.isEmpty()) {
        QCOMPARE(answer["error"].toString(), QStringLiteral("no answer"));
        QCOMPARE(answer["ok"].toBool(), false);
        QCOMPARE(run.exitCode, 1);
      } else {
        QVERIFY(answer["error"].isNull());
        QCOMPARE(answer["ok"].toBool(), true);
        QCOMPARE(run.exitCode, 0);
      }
    }
    QCOMPARE(doh.json()["transport"].toString(), QStringLiteral("doh"));
    QCOMPARE(dot.json()["transport"].toString(), QStringLiteral("dot"));
  }

  void plainOutputIsReadable() {
    const Run run = cli({"resolve", "doh", m_unbound.dohUrl(), "a.halyard.test", "--ca-file", ca()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("192.0.2.1\n192.0.2.2\n(doh, "));
  }

  void resolveSystemLocalhost() {
    const Run run = cli({"resolve", "system", "localhost", "--json"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.json()["transport"].toString(), QStringLiteral("system"));
  }

  // Errors as the user sees them. The stalls run at the product's 6-second
  // limit (the CLI has no other), side by side so they cost one wait.
  void errorTexts() {
    peers::Fixture forbidden, stallH2, stallDot, shortDot, rogue;
    QVERIFY(forbidden.start("raw-403", m_certs));
    QVERIFY(stallH2.start("raw-stall", m_certs));
    QVERIFY(stallDot.start("dot-stall", m_certs));
    QVERIFY(shortDot.start("dot-short", m_certs));
    QVERIFY(rogue.start("raw-multi", m_certs, "rogue"));
    const QString dotPortShort = QString::number(shortDot.port());
    QProcess *runs[] = {
        launch({"resolve", "doh", forbidden.url(), "a.halyard.test", "--ca-file", ca(), "--json"}),
        launch({"resolve", "doh", stallH2.url(), "a.halyard.test", "--ca-file", ca(), "--json"}),
        launch({"resolve", "dot", "localhost", "a.halyard.test", "--port",
                QString::number(stallDot.port()), "--ca-file", ca(), "--json"}),
        launch({"resolve", "dot", "localhost", "a.halyard.test", "--port", dotPortShort,
                "--ca-file", ca(), "--json"}),
        launch({"resolve", "doh", rogue.url(), "a.halyard.test", "--ca-file", ca(), "--json"}),
        // The test CA is not in the system store: without --ca-file nothing
        // is trusted.
        launch({"resolve", "doh", m_unbound.dohUrl(), "a.halyard.test", "--json"}),
        launch({"resolve", "dot", "localhost", "a.halyard.test", "--port",
                QString::number(m_unbound.dotPort()), "--json"}),
    };
    const char *expected[] = {"HTTP 403", "timeout", "timeout", "short response", "*", "*", "*"};
    for (int i = 0; i < 7; ++i) {
      const Run run = finish(runs[i]);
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

  void benchmarkKeepsGivenResolvers() {
    const QString dead = QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort());
    const Run run = cli({"benchmark", "--resolver", "dead=" + dead, "--resolver",
                         "local=" + m_unbound.dohUrl(), "--ca-file", ca(), "--json"});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray list = run.json().array();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0]["id"].toString(), QStringLiteral("local"));
    QCOMPARE(list[0]["ok"].toBool(), true);
    QVERIFY(list[0]["latency_ms"].toInt() > 0);
    QCOMPARE(list[1]["name"].toString(), QStringLiteral("dead"));
    QCOMPARE(list[1]["latency_ms"].toInt(), -1);
    QVERIFY(run.err.isEmpty());  // no progress noise when not on a terminal

    const Run none = cli({"benchmark", "--resolver", "dead=" + dead, "--json"});
    QCOMPARE(none.exitCode, 1);
  }

  // On a terminal the benchmark shows how far it got. `script` (util-linux,
  // always on Debian) gives the CLI a pseudo-terminal.
  void benchmarkShowsProgressOnATerminal() {
    const QString command = QStringLiteral("%1 benchmark --resolver local=%2 --ca-file %3")
                                .arg(QStringLiteral(HALYARD_CLI_PATH), m_unbound.dohUrl(), ca());
    QProcess *process = new QProcess;
    process->start(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("measuring 1/3") && run.out.contains("measuring 3/3"),
             run.out.constData());
    QVERIFY(run.out.contains("local"));
  }

  void usageErrors_data() {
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
    QTest::newRow("ca file without certificates")
        << QStringList{"resolve", "system", "a", "--ca-file", "/dev/null"};
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    const Run run = cli(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.err.count('\n'), 1);
  }
};

QTEST_GUILESS_MAIN(TestHalyardCli)
#include "test_halyard_cli.moc"
