#pragma once

#include "forwarder_options.h"
#include "net/query_handler.h"

#include <QObject>
#include <QTcpServer>

#include <memory>
#include <string>
#include <vector>

namespace halyard::engine {

class TcpConnection;

// The TCP side of the listener (RFC 7766): length-prefixed messages,
// pipelined, each answered as soon as its answer is known, in any order.
// Bounded everywhere (TcpLimits): connections and a fair share of them per
// client address, queries outstanding on one, answers the client has not
// taken (reading stops while they pile up), and time a connection may sit
// idle or live. Sockets are read and written directly: a client that
// half-closes after its queries still gets every answer.
class TcpListener : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<TcpListener> open(const ListenAddress &address, QueryHandler &handler,
                                             const TcpLimits &limits, QString *error);
    ~TcpListener() override;

    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_open.size()); }

private:
    friend class TcpConnection;

    class Server : public QTcpServer {
    public:
        explicit Server(TcpListener &owner) : m_owner(owner) {}

    protected:
        void incomingConnection(qintptr fd) override { m_owner.accept(int(fd)); }

    private:
        TcpListener &m_owner;
    };

    TcpListener(QueryHandler &handler, const TcpLimits &limits);
    void accept(int fd);
    // Makes room for a client from `address` when the listener is full; false
    // when that client already holds its share.
    bool makeRoomFor(const std::string &address);
    void closed(TcpConnection *connection);
    int countFrom(const std::string &address) const;
    bool busy() const { return 2 * int(m_open.size()) > m_limits.maxConnections; }

    QueryHandler &m_handler;
    TcpLimits m_limits;
    Server m_server{*this};
    std::vector<TcpConnection *> m_open;
};

} // namespace halyard::engine
