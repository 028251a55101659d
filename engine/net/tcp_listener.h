#pragma once

#include "forwarder_options.h"
#include "net/query_handler.h"

#include <QObject>
#include <QTcpServer>

#include <memory>

namespace halyard::engine {

// The TCP side of the listener (RFC 7766): length-prefixed messages,
// pipelined, each answered as soon as its answer is known, in any order.
// Bounded everywhere: connections, queries outstanding on one, bytes
// buffered, and time a connection may sit idle.
class TcpListener : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<TcpListener> open(const ListenAddress &address, QueryHandler &handler, QString *error);

    quint16 port() const { return m_server.serverPort(); }

    static constexpr int maxConnections = 256;
    static constexpr int maxOutstanding = 128;
    static constexpr std::chrono::seconds idleLimit{10};

private:
    explicit TcpListener(QueryHandler &handler);
    void accept();

    QueryHandler &m_handler;
    QTcpServer m_server;
    int m_connections = 0;
};

} // namespace halyard::engine
