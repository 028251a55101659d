#pragma once

#include "net/upstream.h"

#include "services/tls_stream.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <memory>
#include <vector>

namespace halyard::engine {

// An upstream over one persistent TLS connection (DoH and DoT): opened on
// the first query, shared by every query after it, closed when idle, opened
// again when the next query comes. Queries that arrive while it opens wait
// for it, in a bounded line.
class TlsUpstream : public Upstream {
    Q_OBJECT
public:
    TlsUpstream(UpstreamTarget target, UpstreamSink &sink, const ForwarderOptions &options, HostLookup lookup,
                QList<QByteArray> alpn);
    ~TlsUpstream() override;

    void send(const PendingQueryPtr &query) override;
    void reset() override;

    const UpstreamTarget &target() const { return m_target; }

    // Queries waiting for the connection, at most.
    static constexpr std::size_t maxWaiting = 4096;
    // A connection nobody used for this long is closed.
    static constexpr std::chrono::seconds idleLimit{30};
    // Bytes written and not yet taken by the upstream, at most: past this it
    // is not reading, and queries go elsewhere rather than pile up here.
    static constexpr qint64 maxUnsent = 1 << 20;

protected:
    // The connection is up: start the protocol's session on it.
    virtual void startSession() = 0;
    // Sends `query` on the open session. False when the session takes no
    // more (draining, IDs used up): the query waits for a new connection.
    virtual bool submit(const PendingQueryPtr &query) = 0;
    // Bytes arrived; read them with readAvailable().
    virtual void onReadable() = 0;
    // Every query sent and not answered, leaving the session empty.
    virtual std::vector<PendingQueryPtr> takeInFlight() = 0;
    virtual bool hasInFlight() const = 0;
    // Called before the bytes in the out buffer are written.
    virtual void beforeFlush() {}

    QByteArray readAvailable();
    // Buffers `bytes`; everything buffered goes out in one write at the end
    // of the event loop's pass, so a burst of queries shares TLS records.
    void queueWrite(const char *data, std::size_t size);
    // Writes `id` over the first two bytes of the last `size` bytes queued:
    // a message goes out with an ID of the protocol's own without a copy.
    void patchId(std::size_t size, std::uint16_t id);
    // The session cannot go on (protocol error, peer said goodbye): close
    // the connection and send what was in flight once more on a new one.
    void connectionLost();
    void scheduleFlush();

    const ForwarderOptions &m_options;

private:
    QCoro::Task<void> open();
    void flush();
    void closeIdle();

    UpstreamTarget m_target;
    HostLookup m_lookup;
    QList<QByteArray> m_alpn;
    std::shared_ptr<TlsStream> m_stream;
    bool m_opening = false;
    bool m_flushScheduled = false;
    std::vector<PendingQueryPtr> m_waiting;
    QByteArray m_out;
    QTimer m_idle;
    int m_nextAddress = 0;
};

} // namespace halyard::engine
