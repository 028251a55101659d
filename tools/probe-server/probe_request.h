#pragma once

#include <QByteArray>
#include <QString>

namespace halyard {

// What the server does with the bytes a connection has sent so far. Decided
// from the bytes alone, so every request the parser can meet can also be
// replayed without a connection.
struct ProbeVerdict {
    enum class Action {
        wait,    // the head is not complete yet
        respond, // answer with status, reason, type and body
        refuse,  // answer with status and reason only, and log `why`
        upgrade, // hand the untouched connection to the WebSocket server
    };
    Action action = Action::wait;
    int status = 0;
    QByteArray reason;
    QByteArray type;
    QByteArray body;
    QString why;           // refuse: client bytes in it are escaped
    qsizetype consume = 0; // bytes of the head to read off before answering
};

// `buffered` is at most maxRequestBytes + 1 bytes peeked from the connection;
// `countryHeader` is the proxy's header naming the client's country, or empty.
ProbeVerdict judgeRequest(const QByteArray &buffered, const QByteArray &countryHeader, int maxRequestBytes);

// Client bytes as they may appear in a log line: bounded, and with control
// bytes, bytes past ASCII and the backslash written as \xNN, so a request
// can neither forge a line nor drive the terminal of whoever reads the log.
QString printable(const QByteArray &bytes, qsizetype max);

} // namespace halyard
