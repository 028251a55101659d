/*
 * Keeps one TLS stream to the target and moves queries through it: send() submits to the open
 * session or puts the query in m_waiting, and open() connects and then drains that line.
 * Subclasses supply the session through startSession(), submit() and takeInFlight(), and their
 * bytes gather in m_out until flush() writes them together. While m_opening is set the stream
 * belongs to the coroutine, so send() just queues, and connectionLost() and closeIdle() stand
 * back.
 */
#include "net/tls_upstream.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "services/tls_connection.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace halyard::engine {

// The base class is built before the members, so label() and name() are read while target is still
// whole; the move into m_target comes after.
TlsUpstream::TlsUpstream(UpstreamTarget target, UpstreamSink &sink, const ForwarderOptions &options, HostLookup lookup,
                         QList<QByteArray> alpn)
    : Upstream(target.label(), target.name(), sink), m_options(options), m_target(std::move(target)),
      m_lookup(std::move(lookup)), m_alpn(std::move(alpn))
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleLimit);
    connect(&m_idle, &QTimer::timeout, this, &TlsUpstream::closeIdle);
}

TlsUpstream::~TlsUpstream()
{
    // Nothing may call back into a half-destroyed upstream.
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->abort();
    }
}

void TlsUpstream::send(const PendingQueryPtr &query)
{
    m_idle.start();
    // The backlog is what the socket still holds plus what flush() has yet to write: 1,048,000
    // bytes there and 600 here make 1,048,600, past the limit of 1,048,576, and the query fails at
    // once.
    if (m_stream && !m_opening && m_stream->tcp()->bytesToWrite() + m_out.size() > maxUnsent) {
        m_sink.failed(query, *this);
        return;
    }
    if (m_stream && !m_opening && m_stream->isConnected() && submit(query)) {
        scheduleFlush();
        return;
    }
    if (m_waiting.size() >= maxWaiting) {
        m_sink.failed(query, *this);
        return;
    }
    // In line before connectionLost() runs: that opens a new connection only if some query waits
    // or is to be resent.
    m_waiting.push_back(query);
    if (!m_opening) {
        if (m_stream)
            connectionLost(); // connected but full or closing: a fresh one
        else
            startDetached(open(), lcEngine, "connecting upstream");
    }
}

void TlsUpstream::reset()
{
    // Both lists are emptied before any failure is reported, so a query sent from inside failed()
    // joins a fresh line and is not failed by these loops.
    auto waiting = std::exchange(m_waiting, {});
    auto inFlight = takeInFlight();
    // An opening connection is left to its coroutine, which finds it
    // replaced and drops it. Disconnected first: an abort reports the loss
    // at once, and our handler would free the stream inside its own abort.
    if (auto stream = std::exchange(m_stream, {})) {
        stream->disconnect(this);
        stream->abort();
    }
    m_out.clear();
    for (const auto &query : inFlight)
        m_sink.failed(query, *this);
    for (const auto &query : waiting)
        m_sink.failed(query, *this);
}

QCoro::Task<void> TlsUpstream::open()
{
    m_opening = true;
    // The upstream can be destroyed during a co_await, so self is checked after each one before a
    // member is touched.
    QPointer<TlsUpstream> self(this);
    auto stream = std::make_shared<TlsStream>(m_options.anchors, m_alpn);
    m_stream = stream;

    QString address;
    quint16 port = m_target.port;
    QString failure;
    // A pin changes the address and port dialled, while connectTo() still gets the target's own
    // host name. With several matches the last one wins.
    for (const ConnectTo &pin : m_options.connectTo) {
        if (pin.host.compare(m_target.host, Qt::CaseInsensitive) == 0 && pin.port == m_target.port) {
            address = pin.address;
            port = pin.toPort;
        }
    }
    if (address.isEmpty()) {
        QStringList addresses = m_target.addresses;
        if (addresses.isEmpty() && m_lookup) {
            const HostLookup lookup = m_lookup;
            addresses = co_await lookup(m_target.host);
            if (!self)
                co_return;
        }
        // Successive attempts walk the list: with three addresses the indexes go 0, 1, 2, 0.
        if (!addresses.isEmpty())
            address = addresses.at(m_nextAddress++ % addresses.size());
        else
            failure = QStringLiteral("no address for %1").arg(m_target.host);
    }

    if (failure.isEmpty()) {
        try {
            co_await stream->connectTo(m_target.host, port, QDeadlineTimer(m_options.upstreamTimeout), address);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!self)
        co_return;
    m_opening = false;
    if (m_stream != stream) {
        stream->abort(); // reset while it opened
        // send() opened nothing while m_opening was set, so queries that came after the reset are
        // still in line and need an attempt of their own.
        if (!m_waiting.empty())
            startDetached(open(), lcEngine, "connecting upstream");
        co_return;
    }
    if (!failure.isEmpty()) {
        qCInfo(lcEngine) << "upstream" << name() << "unreachable:" << failure;
        m_stream.reset();
        for (const auto &query : std::exchange(m_waiting, {}))
            m_sink.failed(query, *this);
        co_return;
    }

    connect(stream.get(), &QIODevice::readyRead, this, [this] { onReadable(); });
    // The handler holds a raw pointer: a shared one, stored in the stream's own signal connection,
    // would keep the stream alive.
    connect(stream.get(), &TlsStream::disconnected, this, [this, raw = stream.get()] {
        if (m_stream.get() == raw)
            connectionLost();
    });
    startSession();
    for (const auto &query : std::exchange(m_waiting, {})) {
        if (query->done)
            continue;
        if (!submit(query)) {
            m_sink.failed(query, *this);
        }
    }
    scheduleFlush();
    // Bytes that came before readyRead was connected raised no call here, so they are picked up by
    // hand.
    if (stream->bytesAvailable() > 0)
        onReadable();
}

QByteArray TlsUpstream::readAvailable()
{
    return m_stream ? m_stream->readAll() : QByteArray();
}

void TlsUpstream::queueWrite(const char *data, std::size_t size)
{
    m_out.append(data, qsizetype(size));
}

void TlsUpstream::patchId(std::size_t size, std::uint16_t id)
{
    if (size < 2 || std::size_t(m_out.size()) < size)
        return;
    // Counted from the end: with 100 bytes queued and a message of 40, the ID goes to offsets 60
    // and 61. It has to happen before anything else is queued behind the message.
    const qsizetype at = m_out.size() - qsizetype(size);
    m_out[at] = char(id >> 8);
    m_out[at + 1] = char(id & 0xff);
}

void TlsUpstream::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(this, &TlsUpstream::flush, Qt::QueuedConnection);
}

void TlsUpstream::flush()
{
    m_flushScheduled = false;
    if (!m_stream || m_opening)
        return;
    // The hook may queue bytes of its own, so the buffer is tested for emptiness after it.
    beforeFlush();
    if (m_out.isEmpty())
        return;
    if (m_stream->write(m_out) < 0) {
        m_out.clear();
        connectionLost();
        return;
    }
    m_out.clear();
    // The answers come back as small segments; a delayed ACK from us would
    // hold the upstream's next one back (Nagle on its side).
    acknowledgeAtOnce(m_stream->tcp());
}

void TlsUpstream::connectionLost()
{
    if (m_opening)
        return;
    auto lost = takeInFlight();
    if (m_stream) {
        auto stream = std::exchange(m_stream, {});
        stream->disconnect(this);
        stream->abort();
    }
    m_out.clear();
    std::vector<PendingQueryPtr> again;
    for (auto &query : lost) {
        if (query->done)
            continue;
        // One second chance per query: the first loss marks it and puts it back in line, a loss
        // after that fails it.
        if (query->resent) {
            m_sink.failed(query, *this);
        } else {
            query->resent = true;
            again.push_back(std::move(query));
        }
    }
    if (again.empty() && m_waiting.empty())
        return;
    m_waiting.insert(m_waiting.end(), again.begin(), again.end());
    startDetached(open(), lcEngine, "reconnecting upstream");
}

void TlsUpstream::closeIdle()
{
    if (!m_stream || m_opening)
        return;
    if (hasInFlight() || !m_waiting.empty()) {
        m_idle.start();
        return;
    }
    auto stream = std::exchange(m_stream, {});
    stream->disconnect(this);
    // Nothing is in flight by the check above; the call is for its other effect, leaving the
    // session empty for the next connection.
    takeInFlight();
    // The stream is a parameter, not a capture: the coroutine keeps its parameters, while the
    // lambda and its captures are gone at the end of this statement.
    startDetached([](std::shared_ptr<TlsStream> closing) -> QCoro::Task<void> { co_await closing->shutdown(); }(stream),
                  lcEngine, "closing an idle upstream");
}

} // namespace halyard::engine
