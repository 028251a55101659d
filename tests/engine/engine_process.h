#pragma once

// halyard-engine as a program, and kdig as its client, for the black-box tests.

#include "peers.h"

#include "models/engine_config.h"

#include <QDir>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#ifndef HALYARD_ENGINE_PATH
#error "HALYARD_ENGINE_PATH must name the halyard-engine binary"
#endif

namespace peers {

// An engine configuration as the app builds it, for a resolver of the
// user's own: a DoH URL, or "tls://host:port" for DoT.
inline nlohmann::ordered_json engineConfig(const QString &resolver, bool fallback = false,
                                           halyard::FailureMode failureMode = halyard::FailureMode::failClosed)
{
    halyard::EngineConfig config;
    config.dns.mode = halyard::DnsMode::custom;
    if (resolver.startsWith(QLatin1String("tls://")))
        config.dns.customDotHost = resolver.mid(6);
    else
        config.dns.customDohUrl = resolver;
    config.dns.fallbackEnabled = fallback;
    config.failureMode = failureMode;
    return config.toJson();
}

// The engine on a free loopback port, configured from a file, without the
// control interface.
class EngineProcess : public Process {
public:
    bool start(const nlohmann::ordered_json &config, const Certs &certs, const QStringList &extra = {})
    {
        QFile file(m_dir.filePath(QStringLiteral("config.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::fromStdString(config.dump()));
        file.close();
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freeUdpPort();
            QStringList args{QStringLiteral("--no-bus"),
                             QStringLiteral("--config"),
                             file.fileName(),
                             QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1:%1").arg(m_port),
                             QStringLiteral("--state-dir"),
                             m_dir.path(),
                             QStringLiteral("--ca-file"),
                             certs.path(QStringLiteral("ca.pem"))};
            process().start(QStringLiteral(HALYARD_ENGINE_PATH), args + extra);
            if (!waitForLine("listening").isEmpty())
                return true;
            stop(); // the port was taken between the probe and the bind
        }
        return false;
    }
    quint16 port() const { return m_port; }
    bool running() { return process().state() == QProcess::Running; }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// What kdig saw: the status, the header flags, the answer records as
// "TYPE RDATA" with their TTLs, and the EDNS flags when there was an OPT.
struct Dig {
    bool ran = false;
    QString status;
    QStringList flags;
    QStringList answers;
    QList<int> ttls;
    std::optional<QStringList> ednsFlags;
    QString output;

    QStringList addresses() const
    {
        QStringList result;
        for (const QString &answer : answers) {
            if (answer.startsWith(QLatin1String("A ")) || answer.startsWith(QLatin1String("AAAA ")))
                result << answer.section(QLatin1Char(' '), 1);
        }
        return result;
    }
};

// kdig run without blocking this process's event loop, so that peers living
// in the test (a plain DNS server, an engine in process) keep answering.
inline Dig dig(quint16 port, const QString &name, const QString &type = QStringLiteral("A"),
               const QStringList &extra = {})
{
    QProcess process;
    process.start(QStringLiteral("kdig"),
                  QStringList{QStringLiteral("@127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                              QStringLiteral("+retry=0"), QStringLiteral("+timeout=8"), name, type} +
                      extra);
    Dig result;
    if (!process.waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
        return result;
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    bool inAnswers = false;
    bool inEdns = false;
    for (const QString &raw : result.output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String(";; ->>HEADER<<-")))
            result.status = line.section(QLatin1String("status: "), 1).section(QLatin1Char(';'), 0, 0);
        else if (line.startsWith(QLatin1String(";; Flags:")))
            result.flags = line.mid(9).section(QLatin1Char(';'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (line == QLatin1String(";; EDNS PSEUDOSECTION:"))
            inEdns = true;
        else if (inEdns && line.startsWith(QLatin1String(";; Version:"))) {
            result.ednsFlags = line.section(QLatin1String("flags:"), 1)
                                   .section(QLatin1Char(';'), 0, 0)
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            inEdns = false;
        } else if (line == QLatin1String(";; ANSWER SECTION:"))
            inAnswers = true;
        else if (line.isEmpty() || line.startsWith(QLatin1String(";;")))
            inAnswers = false;
        else if (inAnswers) {
            const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (fields.size() >= 5) {
                result.ttls << fields[1].toInt();
                result.answers << fields[3] + QLatin1Char(' ') + fields.mid(4).join(QLatin1Char(' '));
            }
        }
    }
    return result;
}

// A plain DNS server that answers every A question with 198.51.100.7.
inline void answerPlainly(halyard::test::UdpPeer &peer)
{
    peer.script = [](const QByteArray &query) -> QList<QByteArray> {
        std::string answer = query.toStdString();
        std::size_t end = 12;
        while (end < answer.size() && answer[end] != 0)
            end += std::size_t(std::uint8_t(answer[end])) + 1;
        if (end + 5 > answer.size())
            return {};
        answer.resize(end + 5); // the question; the query's OPT stays behind
        answer[2] = char(0x81);
        answer[3] = char(0x80);
        answer[7] = 1;
        answer[11] = 0;
        answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\xc6\x33\x64\x07", 16);
        return {QByteArray::fromStdString(answer)};
    };
}

} // namespace peers
