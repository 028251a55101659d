/*
 * Runs the client side of one HTTP/2 request through an nghttp2 session that does no input or
 * output by itself. submit() queues the request, flush() writes queued frames to the device
 * through sendCallback(), and receive() hands in the peer's bytes, upon which the callbacks record
 * status, body and end in Http2ExchangeState. The callbacks are called from C and must not throw,
 * so they leave flags and return codes that the methods turn into exceptions. submit() comes
 * first, then flush(), then receive() until ended().
 */
#include "services/http2_exchange.h"

#include "services/dns_errors.h"
#include "services/doh_client.h"

#include <QIODevice>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>

namespace halyard {

namespace {

struct SessionDeleter {
    void operator()(nghttp2_session *session) const { nghttp2_session_del(session); }
};
struct CallbacksDeleter {
    void operator()(nghttp2_session_callbacks *callbacks) const { nghttp2_session_callbacks_del(callbacks); }
};
struct OptionDeleter {
    void operator()(nghttp2_option *option) const { nghttp2_option_del(option); }
};

using SessionPtr = std::unique_ptr<nghttp2_session, SessionDeleter>;

// One HTTP/2 header field; both texts as ASCII bytes. The returned field
// points into `name` and `value`, which must outlive it.
nghttp2_nv header(const QByteArray &name, const QByteArray &value)
{
    nghttp2_nv field;
    field.name = reinterpret_cast<uint8_t *>(const_cast<char *>(name.constData()));
    field.namelen = size_t(name.size());
    field.value = reinterpret_cast<uint8_t *>(const_cast<char *>(value.constData()));
    field.valuelen = size_t(value.size());
    field.flags = NGHTTP2_NV_FLAG_NONE;
    return field;
}

// ":status" as a plain decimal number; anything else (signs, spaces, letters,
// an absurd length) is not a usable status and gives 0.
int parseStatus(const uint8_t *value, size_t length)
{
    if (length == 0 || length > 9)
        return 0;
    int status = 0;
    for (size_t i = 0; i < length; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return 0;
        // Nine digits stay below 1,000,000,000, so the sum cannot overflow an int. "200" builds up
        // as 2, 20, 200.
        status = status * 10 + (value[i] - '0');
    }
    return status;
}

} // namespace

// Everything the nghttp2 callbacks touch for one exchange.
struct Http2ExchangeState {
    QIODevice *out = nullptr;
    SessionPtr session;
    // No stream has this number, so nothing matches before submit() has set the real one.
    int32_t streamId = -1;
    // Kept here because nghttp2 asks for the body only while sending, possibly over several calls;
    // requestOffset marks how far it has got.
    QByteArray request;
    qsizetype requestOffset = 0;
    qsizetype bytesRead = 0;
    int status = 0;
    QByteArray body;
    bool ended = false;
    bool bodyTooLarge = false;
    bool writeFailed = false;
    QString streamFailure;
};

namespace {

using State = Http2ExchangeState;

// May take fewer bytes than offered: nghttp2 calls again with the rest. writeFailed lets flush()
// report the device's own error rather than a general callback failure.
ssize_t sendCallback(nghttp2_session *, const uint8_t *data, size_t length, int, void *user)
{
    auto *state = static_cast<State *>(user);
    const qint64 written = state->out->write(reinterpret_cast<const char *>(data), qint64(length));
    if (written < 0) {
        state->writeFailed = true;
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return ssize_t(written);
}

// Runs once per header field. Informational and trailing header blocks pass through here too, so a
// 103 followed by a 200 ends as 200.
int headerCallback(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
                   const uint8_t *value, size_t valueLength, uint8_t, void *user)
{
    auto *state = static_cast<State *>(user);
    if (frame->hd.type != NGHTTP2_HEADERS || frame->hd.stream_id != state->streamId) {
        return 0;
    }
    static constexpr char kStatus[] = ":status";
    if (nameLength == sizeof(kStatus) - 1 && memcmp(name, kStatus, nameLength) == 0) {
        state->status = parseStatus(value, valueLength); // a later one replaces
    }
    return 0;
}

int dataChunkCallback(nghttp2_session *, uint8_t, int32_t streamId, const uint8_t *data, size_t length, void *user)
{
    auto *state = static_cast<State *>(user);
    if (streamId != state->streamId)
        return 0;
    // Tested before appending: with 65,000 bytes held, 535 more are accepted and 536 are not. The
    // error return makes nghttp2_session_mem_recv() fail, and the flag tells receive() why.
    if (state->body.size() + qsizetype(length) > DohClient::maxBodySize) {
        state->bodyTooLarge = true;
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    state->body.append(reinterpret_cast<const char *>(data), qsizetype(length));
    return 0;
}

// END_STREAM comes on the last DATA frame, or on HEADERS when the response has no body or ends in
// trailers. This callback runs after the whole frame is in, so the body is complete by then.
int frameRecvCallback(nghttp2_session *, const nghttp2_frame *frame, void *user)
{
    auto *state = static_cast<State *>(user);
    if (frame->hd.stream_id == state->streamId &&
        (frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
        state->ended = true;
    }
    return 0;
}

// A stream also closes after a normal end; it is a failure only when no END_STREAM came first.
// Returning 0 keeps the session running, and the text is thrown later by receive() or
// checkStream().
int streamCloseCallback(nghttp2_session *, int32_t streamId, uint32_t errorCode, void *user)
{
    auto *state = static_cast<State *>(user);
    if (streamId == state->streamId && !state->ended) {
        state->streamFailure = QStringLiteral("HTTP/2 stream closed by peer: %1")
                                   .arg(QString::fromLatin1(nghttp2_http2_strerror(errorCode)));
    }
    return 0;
}

ssize_t readRequestBody(nghttp2_session *, int32_t, uint8_t *buffer, size_t length, uint32_t *flags,
                        nghttp2_data_source *, void *user)
{
    auto *state = static_cast<State *>(user);
    const qsizetype left = state->request.size() - state->requestOffset;
    const qsizetype count = std::min(left, qsizetype(length));
    memcpy(buffer, state->request.constData() + state->requestOffset, size_t(count));
    state->requestOffset += count;
    // Set together with the last bytes, which ends our side of the stream. An empty body sets it
    // on the first call, with a count of 0.
    if (state->requestOffset >= state->request.size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return ssize_t(count);
}

DnsTransportError protocolError(const char *what, int code)
{
    return DnsTransportError(
        QStringLiteral("HTTP/2 %1: %2").arg(QString::fromLatin1(what), QString::fromLatin1(nghttp2_strerror(code))));
}

} // namespace

Http2Exchange::Http2Exchange(QIODevice *out) : d(std::make_unique<Http2ExchangeState>())
{
    d->out = out;
    nghttp2_session_callbacks *rawCallbacks = nullptr;
    if (int rv = nghttp2_session_callbacks_new(&rawCallbacks); rv != 0) {
        throw protocolError("setup failed", rv);
    }
    // The session takes its own copy of the callbacks, so this object may go at the end of the
    // constructor.
    std::unique_ptr<nghttp2_session_callbacks, CallbacksDeleter> callbacks(rawCallbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks.get(), sendCallback);
    nghttp2_session_callbacks_set_on_header_callback(callbacks.get(), headerCallback);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks.get(), dataChunkCallback);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks.get(), frameRecvCallback);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks.get(), streamCloseCallback);

    nghttp2_option *rawOption = nullptr;
    if (int rv = nghttp2_option_new(&rawOption); rv != 0)
        throw protocolError("setup failed", rv);
    std::unique_ptr<nghttp2_option, OptionDeleter> option(rawOption);
    // We read ":status" ourselves: a missing or non-numeric one is status 0,
    // not a stream reset by the library.
    nghttp2_option_set_no_http_messaging(option.get(), 1);

    nghttp2_session *rawSession = nullptr;
    // The state becomes the `user` pointer of the callbacks. It lives on the heap, so its address
    // stays good for as long as the session uses it.
    if (int rv = nghttp2_session_client_new2(&rawSession, callbacks.get(), d.get(), option.get()); rv != 0) {
        throw protocolError("setup failed", rv);
    }
    d->session.reset(rawSession);
}

Http2Exchange::~Http2Exchange() = default;

void Http2Exchange::submit(const QByteArray &authority, const QByteArray &path, const QByteArray &body)
{
    // A client's first frame must be SETTINGS; an empty one keeps the defaults.
    if (int rv = nghttp2_submit_settings(d->session.get(), NGHTTP2_FLAG_NONE, nullptr, 0); rv != 0) {
        throw protocolError("settings failed", rv);
    }
    d->request = body;
    const QByteArray length = QByteArray::number(body.size());
    // Names and values pair up by index. In HTTP/2 the fields starting with ":" must precede the
    // others. Both arrays must live until nghttp2_submit_request() has copied what `fields` points
    // to.
    const QByteArray names[] = {":method", ":scheme",      ":authority",    ":path",
                                "accept",  "content-type", "content-length"};
    const QByteArray values[] = {"POST", "https", authority, path, "application/dns-message", "application/dns-message",
                                 length};
    nghttp2_nv fields[7];
    for (int i = 0; i < 7; ++i)
        fields[i] = header(names[i], values[i]);

    nghttp2_data_provider provider;
    provider.source.ptr = nullptr;
    provider.read_callback = readRequestBody;
    d->streamId = nghttp2_submit_request(d->session.get(), nullptr, fields, 7, &provider, nullptr);
    if (d->streamId < 0)
        throw protocolError("request failed", d->streamId);
}

void Http2Exchange::flush()
{
    const int rv = nghttp2_session_send(d->session.get());
    if (rv != 0) {
        if (d->writeFailed)
            throw DnsTransportError(d->out->errorString());
        throw protocolError("send failed", rv);
    }
}

// For callers between reads: a stream may also be closed while flush() sends, after receive() has
// made its own test.
void Http2Exchange::checkStream() const
{
    if (!d->streamFailure.isEmpty())
        throw DnsTransportError(d->streamFailure);
}

void Http2Exchange::receive(const QByteArray &bytes)
{
    d->bytesRead += bytes.size();
    if (d->bytesRead > maxBytesRead) {
        throw DnsTransportError(QStringLiteral("HTTP/2 response too large"));
    }
    const auto consumed = nghttp2_session_mem_recv(
        d->session.get(), reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    if (consumed < 0) {
        if (d->bodyTooLarge) {
            throw DnsTransportError(QStringLiteral("DoH response body over 65535 bytes"));
        }
        throw protocolError("protocol error", int(consumed));
    }
    if (!d->ended && !d->streamFailure.isEmpty()) {
        throw DnsTransportError(d->streamFailure);
    }
    // nghttp2 queues acknowledgements and window updates as it reads; left unsent, they could
    // stall the peer.
    flush();
    // On a connection-level error nghttp2 does not fail mem_recv: it queues
    // a GOAWAY and stops wanting to read. Waiting on would only end in the
    // time-out, so end the exchange now.
    if (!d->ended && !nghttp2_session_want_read(d->session.get()) && !nghttp2_session_want_write(d->session.get())) {
        throw DnsTransportError(QStringLiteral("HTTP/2 connection ended by a protocol error"));
    }
}

// Until this is true, status() and body() give what has arrived so far.
bool Http2Exchange::ended() const
{
    return d->ended;
}

int Http2Exchange::status() const
{
    return d->status;
}

const QByteArray &Http2Exchange::body() const
{
    return d->body;
}

// Queues a GOAWAY and tries to send it. The result is ignored: the exchange is over, and a failed
// goodbye must not turn its answer into an error.
void Http2Exchange::terminate()
{
    nghttp2_session_terminate_session(d->session.get(), NGHTTP2_NO_ERROR);
    nghttp2_session_send(d->session.get());
}

} // namespace halyard
