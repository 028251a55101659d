#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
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
    int idleMs = 10000;         // a connection that sends nothing for this long is closed
    int maxRequestBytes = 8192; // request line and headers together
};

// Counts connections from the TCP accept on: QSslServer only reports a
// connection once its client's hello arrives, so clients that connect and
// say nothing would otherwise never meet the ceiling.
class CountingSslServer : public QSslServer {
    Q_OBJECT
public:
    int maxConnections = 512;
    int open = 0;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QObject m_tracker;
};

// Answers four paths and nothing else: no files, no directories, one request
// per connection. Every connection has an idle limit, every request a size
// limit, and the number of connections a ceiling; each refusal is logged.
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
    CountingSslServer m_server;
    QWebSocketServer m_websockets;
};

} // namespace halyard
