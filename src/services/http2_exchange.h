#pragma once

#include <QByteArray>

#include <memory>

class QIODevice;

namespace halyard {

struct Http2ExchangeState;

// One DoH POST over HTTP/2 as our nghttp2 client session runs it: frames the
// session writes go to `out`, bytes the peer sent are fed in as they arrive.
// It owns no socket and never waits, so the bytes of a whole exchange can be
// replayed through the very code a query uses. Every failure is a
// DnsTransportError whose text the user may see.
class Http2Exchange {
public:
    // Frames the peer may send for one exchange, headers and control frames
    // included. Far above any honest DNS answer; a peer that keeps talking
    // past it is not a resolver.
    static constexpr qsizetype maxBytesRead = 1 << 20;

    explicit Http2Exchange(QIODevice *out);
    ~Http2Exchange();
    Http2Exchange(const Http2Exchange &) = delete;
    Http2Exchange &operator=(const Http2Exchange &) = delete;

    // Queues our SETTINGS and the POST of `body` on stream 1; flush() writes them.
    void submit(const QByteArray &authority, const QByteArray &path, const QByteArray &body);
    // Writes whatever the session has queued.
    void flush();
    // Throws when the peer closed the stream before its response ended.
    void checkStream() const;
    // Feeds bytes the peer sent, then writes what the session answers.
    // Throws on a protocol error, a body over DohClient::maxBodySize, more
    // than maxBytesRead in all, a stream the peer closed early, and a
    // connection the session has given up on.
    void receive(const QByteArray &bytes);

    bool ended() const;
    int status() const; // 0 when ":status" was missing or not a number
    const QByteArray &body() const;

    // GOAWAY, written at once: how every exchange ends, whatever happened.
    void terminate();

private:
    std::unique_ptr<Http2ExchangeState> d;
};

} // namespace halyard
