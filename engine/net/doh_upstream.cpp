/*
 * Sends each DNS query as an HTTP/2 POST over a shared TLS connection and turns every closed
 * stream into a result for the sink. submit() registers a request with nghttp2, beforeFlush()
 * pulls the resulting frames into the write queue, and onReadable() feeds received bytes in.
 * nghttp2 runs the static callbacks during those last two; they track progress in m_streams and
 * move finished streams to m_closed. deliverClosed() then reports those. Nothing is accepted until
 * startSession() has made a session.
 */
#include "net/doh_upstream.h"

#include "platform/log_categories.h"

#include <cstring>

namespace halyard::engine {

namespace {

// NO_COPY_NAME makes nghttp2 keep the name pointer, so names must be string literals. Values are
// copied at submit, so a local such as the content length may go away afterwards.
nghttp2_nv header(const char *name, const QByteArray &value)
{
    return nghttp2_nv{reinterpret_cast<uint8_t *>(const_cast<char *>(name)),
                      reinterpret_cast<uint8_t *>(const_cast<char *>(value.constData())), std::strlen(name),
                      std::size_t(value.size()), NGHTTP2_NV_FLAG_NO_COPY_NAME};
}

} // namespace

DohUpstream::DohUpstream(UpstreamTarget target, UpstreamSink &sink, const ForwarderOptions &options, HostLookup lookup)
    : TlsUpstream(std::move(target), sink, options, std::move(lookup), {QByteArrayLiteral("h2")})
{
    // The parameter of the same name has been moved from by now, so the target is read back from
    // the base.
    const UpstreamTarget &own = this->target();
    // The default https port is left out: "dns.example" on 443, but "dns.example:8443" on another
    // port.
    m_authority = own.port == 443 ? own.host.toUtf8() : QStringLiteral("%1:%2").arg(own.host).arg(own.port).toUtf8();
    m_path = own.path.toUtf8();
}

DohUpstream::~DohUpstream()
{
    // Frees the session while m_streams still exists; left to the members' own order, the map
    // would be destroyed first.
    endSession();
}

void DohUpstream::endSession()
{
    m_session.reset();
}

void DohUpstream::startSession()
{
    endSession();
    // Stream IDs begin again at 1 with a new session. A leftover entry would keep its place in
    // emplace(), and the new answer would go to the old query.
    m_streams.clear();
    struct CallbacksDeleter {
        void operator()(nghttp2_session_callbacks *callbacks) const { nghttp2_session_callbacks_del(callbacks); }
    };
    struct OptionDeleter {
        void operator()(nghttp2_option *option) const { nghttp2_option_del(option); }
    };
    nghttp2_session_callbacks *rawCallbacks = nullptr;
    nghttp2_option *rawOption = nullptr;
    if (nghttp2_session_callbacks_new(&rawCallbacks) != 0)
        return;
    // nghttp2 copies the callbacks and options into the session, so both can be freed on every way
    // out of here.
    const std::unique_ptr<nghttp2_session_callbacks, CallbacksDeleter> callbacks(rawCallbacks);
    if (nghttp2_option_new(&rawOption) != 0)
        return;
    const std::unique_ptr<nghttp2_option, OptionDeleter> option(rawOption);
    nghttp2_session_callbacks_set_on_header_callback(callbacks.get(), &DohUpstream::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks.get(), &DohUpstream::onData);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks.get(), &DohUpstream::onStreamClose);
    // A server may not make us hold more than this of its header table.
    nghttp2_option_set_max_deflate_dynamic_table_size(option.get(), 4096);
    nghttp2_session *session = nullptr;
    // The this pointer comes back to each callback as its self argument.
    if (nghttp2_session_client_new2(&session, callbacks.get(), this, option.get()) != 0)
        return; // no session: every query waits for the next connection, then fails
    m_session.reset(session);

    // The stream limit binds streams the server opens, not our requests. The header limit is only
    // advice to the server; onHeader() does the enforcing.
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, maxHeaderBytes},
    };
    // This only queues the frame, which leaves with the first flush. If even that fails the
    // session is dropped, and submit() refuses every query.
    if (nghttp2_submit_settings(m_session.get(), NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0)
        endSession();
}

bool DohUpstream::submit(const PendingQueryPtr &query)
{
    // Also false after a GOAWAY, when the old streams may finish but no new one may start.
    if (!m_session || !nghttp2_session_check_request_allowed(m_session.get()))
        return false;
    Stream stream;
    stream.query = query;
    // The message already carries ID 0 (RFC 8484 4.1): it is sent as it is.
    const QByteArray length = QByteArray::number(qsizetype(query->message.size()));
    static const QByteArray post = QByteArrayLiteral("POST");
    static const QByteArray https = QByteArrayLiteral("https");
    static const QByteArray dnsMessage = QByteArrayLiteral("application/dns-message");
    const nghttp2_nv headers[] = {
        header(":method", post),          header(":scheme", https),     header(":authority", m_authority),
        header(":path", m_path),          header("accept", dnsMessage), header("content-type", dnsMessage),
        header("content-length", length),
    };
    // The body is not handed over here: readRequest() supplies it when nghttp2 is ready to send
    // it.
    nghttp2_data_provider provider;
    provider.source.ptr = nullptr;
    provider.read_callback = &DohUpstream::readRequest;
    // Only queues the request. No callback runs before the next flush, so the stream can be filed
    // once its ID is known: 1, 3, 5 and so on.
    const int32_t id =
        nghttp2_submit_request(m_session.get(), nullptr, headers, std::size(headers), &provider, nullptr);
    if (id < 0)
        return false; // stream IDs used up: a new connection
    m_streams.emplace(id, std::move(stream));
    return true;
}

// Copies out as much of the body as nghttp2 has room for. With 128 bytes to send and room for 100,
// the first call copies 100 and the second 28, which sets EOF and so ends our side of the stream.
ssize_t DohUpstream::readRequest(nghttp2_session *, int32_t id, uint8_t *buf, size_t length, uint32_t *flags,
                                 nghttp2_data_source *, void *self)
{
    auto &streams = static_cast<DohUpstream *>(self)->m_streams;
    const auto found = streams.find(id);
    if (found == streams.end()) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        return 0;
    }
    Stream &stream = found->second;
    // The message is emptied once the query is done. After 100 bytes sent its size may be 0, and
    // without the check below 0 - 100 would wrap to a huge count.
    const std::string &request = stream.query->message;
    // Answered elsewhere before its body went out: the stream is reset.
    if (stream.query->done || stream.sent > request.size())
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::size_t count = std::min(length, request.size() - stream.sent);
    std::memcpy(buf, request.data() + stream.sent, count);
    stream.sent += count;
    if (stream.sent == request.size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return ssize_t(count);
}

int DohUpstream::onHeader(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
                          const uint8_t *value, size_t valueLength, uint8_t, void *self)
{
    if (frame->hd.type != NGHTTP2_HEADERS)
        return 0;
    auto &streams = static_cast<DohUpstream *>(self)->m_streams;
    const auto found = streams.find(frame->hd.stream_id);
    if (found == streams.end())
        return 0;
    Stream &stream = found->second;
    // Names and values add up over the whole response, trailers included; a total of exactly 16384
    // still passes.
    stream.headerBytes += nameLength + valueLength;
    if (stream.headerBytes > maxHeaderBytes) {
        stream.failed = true;
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE; // resets this stream only
    }
    if (nameLength == 7 && std::memcmp(name, ":status", 7) == 0) {
        // "200" is built up as 2, 20, 200; a character that is no digit counts as 0.
        int status = 0;
        for (size_t i = 0; i < valueLength && i < 3; ++i)
            status = status * 10 + (value[i] >= '0' && value[i] <= '9' ? value[i] - '0' : 0);
        // A later status replaces an earlier one, so after an interim 103 the final 200 is what
        // counts.
        stream.status = status;
    }
    return 0;
}

int DohUpstream::onData(nghttp2_session *session, uint8_t, int32_t id, const uint8_t *data, size_t length, void *self)
{
    auto &streams = static_cast<DohUpstream *>(self)->m_streams;
    const auto found = streams.find(id);
    if (found == streams.end())
        return 0;
    Stream &stream = found->second;
    // Data can keep coming until the reset has gone out; it is ignored.
    if (stream.failed)
        return 0;
    // With 65000 bytes held, a chunk of 1000 is refused whole; exactly 65535 in total is still
    // accepted.
    if (stream.body.size() + length > maxBody) {
        stream.failed = true;
        // The reset is submitted by hand because an error returned from this callback would end
        // the whole session, not just the stream.
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
        return 0;
    }
    stream.body.append(reinterpret_cast<const char *>(data), length);
    return 0;
}

int DohUpstream::onStreamClose(nghttp2_session *, int32_t id, uint32_t errorCode, void *self)
{
    auto *upstream = static_cast<DohUpstream *>(self);
    const auto found = upstream->m_streams.find(id);
    if (found == upstream->m_streams.end())
        return 0;
    // From here on hasInFlight() no longer counts the stream, but takeInFlight() still finds its
    // query in m_closed.
    upstream->m_closed.push_back(Closed{std::move(found->second), errorCode});
    upstream->m_streams.erase(found);
    return 0;
}

void DohUpstream::deliverClosed()
{
    // The list is emptied before the loop, so streams that close during it land in a fresh list
    // and none is reported twice.
    for (Closed &closed : std::exchange(m_closed, {})) {
        Stream &stream = closed.stream;
        if (stream.query->done)
            continue;
        // The resent mark allows this once. A second refusal falls through to the error code test
        // and is rejected.
        if (closed.errorCode == NGHTTP2_REFUSED_STREAM && !stream.query->resent) {
            // Refused before the server looked at it (GOAWAY, stream limit):
            // safe to send again.
            stream.query->resent = true;
            send(stream.query);
        } else if (stream.status >= 400 && stream.status < 500) {
            // Refused this request: the upstream itself is well.
            m_sink.rejected(stream.query, *this);
        } else if (closed.errorCode != NGHTTP2_NO_ERROR || stream.failed) {
            // This stream reset or overran its bounds; the connection goes on.
            m_sink.rejected(stream.query, *this);
        } else if (stream.status != 200) {
            // Any other status ends here, such as 302 or 503, and also 0 when the stream closed
            // without one.
            m_sink.failed(stream.query, *this);
        } else {
            m_sink.answered(stream.query, *this, std::move(stream.body));
        }
    }
}

void DohUpstream::onReadable()
{
    const QByteArray bytes = readAvailable();
    if (!m_session || bytes.isEmpty())
        return;
    const auto read = nghttp2_session_mem_recv(m_session.get(), reinterpret_cast<const uint8_t *>(bytes.constData()),
                                               std::size_t(bytes.size()));
    if (read < 0) {
        qCInfo(lcEngine) << "upstream" << name() << "broke HTTP/2:" << nghttp2_strerror(int(read));
        // Answers completed before the bad bytes still count, so they go out before the connection
        // is given up.
        deliverClosed();
        connectionLost();
        return;
    }
    deliverClosed();
    // Delivering may have led to the session being ended, so it is checked again before use.
    if (!m_session)
        return;
    // Reading can leave nghttp2 with frames of its own to send, such as acknowledgements of
    // SETTINGS and PING or window updates.
    scheduleFlush();
    // GOAWAY read and every stream done: the session is over.
    if (!nghttp2_session_want_read(m_session.get()) && !nghttp2_session_want_write(m_session.get()))
        connectionLost();
}

void DohUpstream::beforeFlush()
{
    if (!m_session)
        return;
    while (true) {
        const uint8_t *data = nullptr;
        // The pointer holds only until the next call of mem_send, so each piece is queued before
        // asking for more. Zero means nothing is left to send.
        const auto length = nghttp2_session_mem_send(m_session.get(), &data);
        if (length < 0) {
            connectionLost();
            return;
        }
        if (length == 0)
            break;
        queueWrite(reinterpret_cast<const char *>(data), std::size_t(length));
    }
    // Sending can close streams too, for example when a reset goes out. Delivery waits for the
    // event loop, so the sink is not called in the middle of a flush.
    if (!m_closed.empty())
        QMetaObject::invokeMethod(this, &DohUpstream::deliverClosed, Qt::QueuedConnection);
}

std::vector<PendingQueryPtr> DohUpstream::takeInFlight()
{
    std::vector<PendingQueryPtr> queries;
    queries.reserve(m_streams.size());
    for (auto &[id, stream] : m_streams)
        queries.push_back(std::move(stream.query));
    m_streams.clear();
    // Streams closed but not yet delivered give their query back as well, or nobody would answer
    // it. A deliverClosed() still queued then finds an empty list.
    for (Closed &closed : std::exchange(m_closed, {}))
        queries.push_back(std::move(closed.stream.query));
    endSession();
    return queries;
}

} // namespace halyard::engine
