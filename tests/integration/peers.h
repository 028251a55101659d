#pragma once

// Local peers for the network tests: a test CA, unbound serving DoH and DoT,
// and the scripted node fixtures. Every peer is a child process killed by its
// destructor; every wait for one is bounded.

#include "support/loopback_peers.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#ifndef HALYARD_PEERS_DIR
#error "HALYARD_PEERS_DIR must point at tests/integration/peers"
#endif

namespace peers {

inline QString script(const char *name)
{
    return QStringLiteral(HALYARD_PEERS_DIR "/") + QLatin1String(name);
}

class Certs {
public:
    bool generate()
    {
        if (!m_dir.isValid())
            return false;
        QProcess make;
        make.start(QStringLiteral("sh"), {script("make-certs.sh"), m_dir.path()});
        return make.waitForFinished(30000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0 &&
               QFile::exists(path("server.pem"));
    }
    QString dir() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QList<QSslCertificate> ca() const { return QSslCertificate::fromPath(path(QStringLiteral("ca.pem"))); }

private:
    QTemporaryDir m_dir;
};

using halyard::test::freePort;

inline bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

class Process {
public:
    Process() { m_process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~Process() { stop(); }
    QProcess &process() { return m_process; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Reads stdout lines until one starts with `prefix` (bounded).
    QByteArray waitForLine(const QByteArray &prefix, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_lines << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return {};
    }
    // Every event line seen so far, after draining what is buffered, waiting up
    // to `ms` for more to arrive.
    QList<QByteArray> lines(int ms = 0)
    {
        if (ms > 0)
            m_process.waitForReadyRead(ms);
        while (m_process.canReadLine())
            m_lines << m_process.readLine().trimmed();
        return m_lines;
    }
    // Waits (bounded) until `count` lines equal to `line` have been printed.
    bool waitForCount(const QByteArray &line, int count, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (true) {
            if (lines().count(line) >= count)
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

// node fixture.js MODE; port() is where it listens on 127.0.0.1.
class Fixture : public Process {
public:
    bool start(const QString &mode, const Certs &certs, const QString &certName = "server")
    {
        process().start(QStringLiteral("node"), {script("fixture.js"), mode, certs.dir(), certName});
        const QByteArray line = waitForLine("PORT ");
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    QString url(const QString &path = "/dns-query") const
    {
        return QStringLiteral("https://localhost:%1%2").arg(m_port).arg(path);
    }

private:
    quint16 m_port = 0;
};

// unbound with DoH (HTTP/2) and DoT on free loopback ports and the test zone
// of unbound.sh. More threads only for a benchmark that loads it.
class Unbound : public Process {
public:
    bool start(const Certs &certs, int threads = 1)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_doh = freePort();
            m_dot = freePort();
            if (m_doh == 0 || m_dot == 0 || m_doh == m_dot)
                continue;
            process().start(QStringLiteral("sh"), {script("unbound.sh"), certs.dir(), QString::number(m_doh),
                                                   QString::number(m_dot), QString::number(threads)});
            const auto ready = [this] { return accepts(m_doh) && accepts(m_dot); };
            if (QTest::qWaitFor([&] { return process().state() == QProcess::NotRunning || ready(); }, 10000) && ready())
                return true;
            stop(); // most likely a port taken between probe and bind: retry
        }
        return false;
    }
    // Stopped and started again on the same ports, as a resolver that restarts.
    bool restart(const Certs &certs)
    {
        stop();
        process().start(QStringLiteral("sh"),
                        {script("unbound.sh"), certs.dir(), QString::number(m_doh), QString::number(m_dot)});
        return QTest::qWaitFor([&] { return accepts(m_doh) && accepts(m_dot); }, 10000);
    }
    quint16 dohPort() const { return m_doh; }
    quint16 dotPort() const { return m_dot; }
    QString dohUrl() const { return QStringLiteral("https://localhost:%1/dns-query").arg(m_doh); }

private:
    quint16 m_doh = 0;
    quint16 m_dot = 0;
};

// The names of the test zone in unbound.sh, one row each, for a data table
// with the single column "name".
inline void addZoneRows()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("A") << QStringLiteral("a.halyard.test");
    QTest::newRow("CNAME then A") << QStringLiteral("alias.halyard.test");
    QTest::newRow("AAAA only") << QStringLiteral("v6.halyard.test");
    QTest::newRow("A and AAAA") << QStringLiteral("dual.halyard.test");
    QTest::newRow("NXDOMAIN") << QStringLiteral("nx.halyard.test");
}

// kdig's view of the same question: the A/AAAA addresses of the answer
// section in order (CNAMEs dropped), or nullopt when kdig could not run.
inline std::optional<QStringList> kdig(const Certs &certs, quint16 port, bool https, const QString &name)
{
    QStringList args{QStringLiteral("@127.0.0.1"),
                     QStringLiteral("-p"),
                     QString::number(port),
                     QStringLiteral("+tls-ca=") + certs.path(QStringLiteral("ca.pem")),
                     QStringLiteral("+tls-hostname=localhost"),
                     QStringLiteral("+short"),
                     name,
                     QStringLiteral("A")};
    args.insert(3, https ? QStringLiteral("+https=/dns-query") : QStringLiteral("+tls"));
    QProcess process;
    process.start(QStringLiteral("kdig"), args);
    if (!process.waitForFinished(15000) || process.exitCode() != 0)
        return std::nullopt;
    QStringList addresses;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromLatin1(line.trimmed());
        QHostAddress address;
        if (!text.isEmpty() && address.setAddress(text))
            addresses << text;
    }
    return addresses;
}

// node probe_fixture.js: the probe service's paths over HTTPS and WebSocket,
// plus misbehaving ones. With `portal`, /probe/generate_204 answers 302.
class ProbeFixture : public Process {
public:
    bool start(const Certs &certs, bool portal = false)
    {
        process().start(QStringLiteral("node"), {script("probe_fixture.js"), certs.dir(), QStringLiteral("server"),
                                                 portal ? QStringLiteral("portal") : QString()});
        const QByteArray line = waitForLine("PORT ");
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    QString origin() const { return QStringLiteral("https://localhost:%1").arg(m_port); }
    QString url(const QString &path) const { return origin() + path; }

private:
    quint16 m_port = 0;
};

inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

// coturn as a plain STUN responder on 127.0.0.1, run as nobody (it refuses
// nothing as root, but a test has no business running a server as root).
class Coturn : public Process {
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                QFileDevice::ExeOther);
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freeUdpPort();
            if (m_port == 0)
                continue;
            QStringList args{QStringLiteral("-n"),
                             QStringLiteral("--stun-only"),
                             QStringLiteral("-L"),
                             QStringLiteral("127.0.0.1"),
                             QStringLiteral("-p"),
                             QString::number(m_port),
                             QStringLiteral("--no-tls"),
                             QStringLiteral("--no-dtls"),
                             QStringLiteral("--no-cli"),
                             QStringLiteral("--db"),
                             m_dir.filePath(QStringLiteral("turn.db")),
                             QStringLiteral("--log-file"),
                             QStringLiteral("stdout")};
            QStringList command{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                QStringLiteral("--clear-groups"), QStringLiteral("turnserver")};
            process().start(QStringLiteral("setpriv"), command + args);
            if (answers())
                return true;
            stop();
        }
        return false;
    }
    quint16 port() const { return m_port; }

private:
    // Ready once it answers a Binding Request (bounded).
    bool answers()
    {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        const QByteArray request = QByteArray::fromHex("000100002112a442") + QByteArray(12, '\x5a');
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process().state() != QProcess::NotRunning) {
            socket.writeDatagram(request, QHostAddress::LocalHost, m_port);
            if (socket.waitForReadyRead(200))
                return true;
        }
        return false;
    }
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// caddy with HTTP/3 on 127.0.0.1: a real QUIC server, which answers a packet
// of an unknown version with Version Negotiation.
class Caddy : public Process {
public:
    bool start(const Certs &certs)
    {
        if (!m_dir.isValid())
            return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freePort();
            if (m_port == 0)
                continue;
            QFile config(m_dir.filePath(QStringLiteral("Caddyfile")));
            if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            config.write(
                QStringLiteral("{\n  admin off\n  auto_https off\n  servers {\n    protocols h1 h2 h3\n  }\n}\n"
                               "https://localhost:%1 {\n  bind 127.0.0.1\n  tls %2 %3\n  respond \"ok\"\n}\n")
                    .arg(m_port)
                    .arg(certs.path(QStringLiteral("server.pem")), certs.path(QStringLiteral("server.key")))
                    .toUtf8());
            config.close();
            auto environment = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
                environment.insert(QLatin1String(name), m_dir.path());
            process().setProcessEnvironment(environment);
            process().start(QStringLiteral("caddy"),
                            {QStringLiteral("run"), QStringLiteral("--config"), config.fileName(),
                             QStringLiteral("--adapter"), QStringLiteral("caddyfile")});
            const auto ready = [this] { return accepts(m_port); };
            if (QTest::qWaitFor([&] { return process().state() == QProcess::NotRunning || ready(); }, 10000) && ready())
                return true;
            stop();
        }
        return false;
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

} // namespace peers
