#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QTimer>
#include <QWebSocketServer>

class QSslSocket;
class QWebSocket;

namespace halyard {

struct ProbeServerConfig {
    QHostAddress address = QHostAddress::Any;
    quint16 port = 443;
    QSslConfiguration tls;
    // A header set by the fronting proxy that names the client's country
    // (for example "CF-IPCountry"). Empty: the country is never known. Only
    // trust it when every request reaches us through that proxy.
    QByteArray countryHeader;
    int maxConnections = 512;
    // Well below the ceiling, so that one host (or one IPv6 /64) holding
    // connections open cannot keep everyone else out.
    int maxPerClient = 32;
    int idleMs = 10000; // a connection that sends nothing for this long is closed
    // The TLS handshake, and after it the request head, must each be done
    // within this however steadily the client trickles bytes: the idle limit
    // alone lets a byte every few seconds hold a connection for ever.
    int headMs = 10000;
    int maxRequestBytes = 8192; // request line and headers together
};

// Refusals are logged at a bounded rate: a looping client would otherwise
// write thousands of lines a second. A burst passes whole; past it, lines
// are dropped and one line a second says how many were.
class RefusalLog {
public:
    RefusalLog();
    void add(const QString &line);

private:
    static constexpr double kBurst = 20;
    static constexpr double kPerSecond = 5;
    double m_tokens = kBurst;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    int m_dropped = 0;
    QTimer m_summary;
};

// Counts connections from the TCP accept on, in all and per client
// address: QSslServer only reports a connection once its client's hello
// arrives, so clients that connect and say nothing would otherwise never
// meet either limit.
class CountingSslServer : public QSslServer {
    Q_OBJECT
public:
    int maxConnections = 512;
    int maxPerClient = 32;
    int open = 0;
    RefusalLog *log = nullptr;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QHash<QHostAddress, int> m_perClient;
    QObject m_tracker;
};

// Answers four paths and nothing else: no files, no directories, one request
// per connection. Every connection has an idle limit, its handshake and
// request head a deadline, every request a size limit, and the number of
// connections a ceiling in all and per client; refusals are logged, at a
// bounded rate.
class ProbeServer : public QObject {
    Q_OBJECT
public:
    explicit ProbeServer(ProbeServerConfig config, QObject *parent = nullptr);
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void accept();
    void readRequest(QSslSocket *socket);
    void respond(QSslSocket *socket, int status, const QByteArray &reason, const QByteArray &type = {},
                 const QByteArray &body = {});
    void refuse(QSslSocket *socket, int status, const QByteArray &reason, const QString &why);
    void upgrade(QSslSocket *socket);
    void greet(QWebSocket *socket);

    ProbeServerConfig m_config;
    RefusalLog m_log;
    CountingSslServer m_server;
    QWebSocketServer m_websockets;
};

} // namespace halyard
