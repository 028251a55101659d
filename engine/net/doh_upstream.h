#pragma once

#include "net/tls_upstream.h"

#include <nghttp2/nghttp2.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace halyard::engine {

// DNS over HTTPS (RFC 8484) on one HTTP/2 connection: every query is a POST
// on a stream of its own, all multiplexed, with ID 0 on the wire so that the
// same question is the same request. The session is nghttp2's; we feed it
// the bytes and take its frames.
class DohUpstream : public TlsUpstream {
    Q_OBJECT
public:
    DohUpstream(UpstreamTarget target, UpstreamSink &sink, const ForwarderOptions &options, HostLookup lookup);
    ~DohUpstream() override;

    // Bytes of one answer's body; more is not DNS (RFC 8484 keeps to 65535).
    static constexpr std::size_t maxBody = 65535;
    // Header bytes of one response: ours are a few dozen.
    static constexpr std::size_t maxHeaderBytes = 16 * 1024;

protected:
    void startSession() override;
    bool submit(const PendingQueryPtr &query) override;
    void onReadable() override;
    std::vector<PendingQueryPtr> takeInFlight() override;
    bool hasInFlight() const override { return !m_streams.empty(); }
    void beforeFlush() override;

private:
    struct Stream {
        PendingQueryPtr query; // its message is the request's body
        std::size_t sent = 0;
        std::string body;
        int status = 0;
        std::size_t headerBytes = 0;
        bool failed = false;
    };

    static ssize_t readRequest(nghttp2_session *, int32_t id, uint8_t *buf, size_t length, uint32_t *flags,
                               nghttp2_data_source *, void *self);
    static int onHeader(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
                        const uint8_t *value, size_t valueLength, uint8_t, void *self);
    static int onData(nghttp2_session *, uint8_t, int32_t id, const uint8_t *data, size_t length, void *self);
    static int onStreamClose(nghttp2_session *, int32_t id, uint32_t errorCode, void *self);

    void endSession();
    // Streams close inside nghttp2's calls; what follows from that (answers,
    // failures, sending again) waits until nghttp2 has returned.
    void deliverClosed();

    struct Closed {
        Stream stream;
        uint32_t errorCode = 0;
    };
    std::vector<Closed> m_closed;

    struct SessionDeleter {
        void operator()(nghttp2_session *session) const { nghttp2_session_del(session); }
    };
    std::unique_ptr<nghttp2_session, SessionDeleter> m_session;
    std::unordered_map<int32_t, Stream> m_streams;
    QByteArray m_authority;
    QByteArray m_path;
};

} // namespace halyard::engine
