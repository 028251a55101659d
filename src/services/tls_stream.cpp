#include "services/tls_stream.h"

#include "platform/signal_wait.h"
#include "services/dns_errors.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace halyard {

namespace {

// A close has nothing to wait for but our own buffered bytes and the peer's
// ack; a peer that stalls gets aborted after this.
constexpr std::chrono::milliseconds kCloseLimit{1000};
constexpr auto kNoLimit = std::chrono::milliseconds::max();
constexpr int kReadChunk = 16 * 1024;
// Plaintext held for the reader, and ciphertext the socket holds for us:
// past these a peer that sends faster than we read waits in the kernel's
// buffers instead of growing ours. Far above a DNS message or a whole DoH
// exchange, which bound what they read themselves.
constexpr qsizetype kPlainCap = 2 * 1024 * 1024;
constexpr qint64 kSocketBuffer = 64 * 1024;

// One client context for the whole process: building one costs as much as
// the rest of a loopback handshake. Peer verification is part of it and no
// connection can turn it off. Sessions are not resumed: every connection is a
// full handshake, which is what a measured latency means.
SSL_CTX *clientContext()
{
    static SSL_CTX *const context = [] {
        SSL_CTX *created = SSL_CTX_new(TLS_client_method());
        if (!created)
            return created;
        SSL_CTX_set_min_proto_version(created, TLS1_2_VERSION);
        SSL_CTX_set_verify(created, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_dir(created);
        SSL_CTX_set_session_cache_mode(created, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_mode(created, SSL_MODE_RELEASE_BUFFERS);
        return created;
    }();
    return context;
}

QString openSslError()
{
    const unsigned long code = ERR_peek_last_error();
    const char *reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? QString::fromLatin1(reason) : QString();
}

} // namespace

struct TlsStream::Session {
    SSL *ssl = nullptr;
    BIO *in = nullptr;  // what the peer sent, for OpenSSL to read
    BIO *out = nullptr; // what OpenSSL wrote, for the socket

    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { SSL_free(ssl); } // frees both BIOs with it
};

TlsStream::TlsStream(TrustAnchors anchors, QList<QByteArray> alpn)
    : m_anchors(std::move(anchors)), m_alpn(std::move(alpn))
{
    m_tcp.setReadBufferSize(kSocketBuffer);
    connect(&m_tcp, &QTcpSocket::readyRead, this, &TlsStream::onReadyRead);
    const auto gone = [this] {
        if (!m_encrypted)
            return;
        m_peerClosed = true;
        emit disconnected();
    };
    connect(&m_tcp, &QAbstractSocket::disconnected, this, gone);
    connect(&m_tcp, &QAbstractSocket::errorOccurred, this, gone);
}

TlsStream::~TlsStream()
{
    m_tcp.abort();
}

void TlsStream::startSession(const QString &host)
{
    auto session = std::make_unique<Session>();
    SSL_CTX *context = clientContext();
    session->ssl = context ? SSL_new(context) : nullptr;
    session->in = BIO_new(BIO_s_mem());
    session->out = BIO_new(BIO_s_mem());
    if (!session->ssl || !session->in || !session->out) {
        BIO_free(session->in);
        BIO_free(session->out);
        throw DnsTransportError(QStringLiteral("TLS could not be set up"));
    }
    // An empty input means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(session->in, -1);
    BIO_set_mem_eof_return(session->out, -1);
    SSL_set_bio(session->ssl, session->in, session->out);
    SSL_set_connect_state(session->ssl);

    bool ok = true;
    if (QHostAddress(host).isNull()) {
        const QByteArray name = QUrl::toAce(host);
        ok = !name.isEmpty() && SSL_set_tlsext_host_name(session->ssl, name.constData()) == 1 &&
             SSL_set1_host(session->ssl, name.constData()) == 1;
    } else {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), host.toLatin1().constData()) == 1;
    }
    if (ok && m_anchors.store())
        ok = SSL_set1_verify_cert_store(session->ssl, m_anchors.store()) == 1;
    if (ok && !m_alpn.isEmpty()) {
        QByteArray wire;
        for (const QByteArray &protocol : m_alpn) {
            wire.append(char(protocol.size()));
            wire.append(protocol);
        }
        // Zero is success here.
        ok = SSL_set_alpn_protos(session->ssl, reinterpret_cast<const unsigned char *>(wire.constData()),
                                 unsigned(wire.size())) == 0;
    }
    if (!ok)
        throw DnsTransportError(QStringLiteral("TLS could not be set up for %1").arg(host));
    m_session = std::move(session);
}

QCoro::Task<void> TlsStream::connectTo(QString host, quint16 port, QDeadlineTimer deadline, QString address)
{
    if (host.isEmpty())
        throw DnsTransportError(QStringLiteral("no host name given"));

    m_tcp.connectToHost(address.isEmpty() ? host : address, port);
    while (m_tcp.state() != QAbstractSocket::ConnectedState && m_tcp.state() != QAbstractSocket::UnconnectedState) {
        SignalWait wait(stepLimit(kNoLimit, deadline));
        wait.on(&m_tcp, &QAbstractSocket::connected).on(&m_tcp, &QAbstractSocket::errorOccurred);
        if (!co_await wait.fired()) {
            m_tcp.abort();
            throw DnsTimeout();
        }
    }
    if (m_tcp.state() != QAbstractSocket::ConnectedState) {
        const QString text = m_tcp.errorString();
        m_tcp.abort();
        throw DnsTransportError(text.isEmpty() ? QStringLiteral("connection failed") : text);
    }
    // A DNS exchange is a few small writes each waiting for an answer:
    // Nagle's algorithm would hold them back for the peer's delayed ACK.
    m_tcp.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    try {
        startSession(host);
        while (true) {
            ERR_clear_error();
            const int result = SSL_do_handshake(m_session->ssl);
            flushOut();
            if (result == 1)
                break;
            if (SSL_get_error(m_session->ssl, result) != SSL_ERROR_WANT_READ)
                throw DnsTransportError(failureText(result));
            if (m_tcp.bytesAvailable() > 0) {
                const QByteArray incoming = m_tcp.readAll();
                BIO_write(m_session->in, incoming.constData(), int(incoming.size()));
                continue;
            }
            if (m_tcp.state() != QAbstractSocket::ConnectedState)
                throw DnsTransportError(QStringLiteral("connection closed during the TLS handshake"));
            SignalWait wait(stepLimit(kNoLimit, deadline));
            wait.on(&m_tcp, &QIODevice::readyRead)
                .on(&m_tcp, &QAbstractSocket::disconnected)
                .on(&m_tcp, &QAbstractSocket::errorOccurred);
            if (!co_await wait.fired())
                throw DnsTimeout();
        }
    } catch (...) {
        ERR_clear_error();
        m_tcp.abort();
        m_session.reset();
        throw;
    }
    m_encrypted = true;
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // The server's first bytes may have come with its last handshake flight.
    if (pump())
        emit readyRead();
}

QByteArray TlsStream::negotiatedProtocol() const
{
    if (!m_session)
        return {};
    const unsigned char *protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(m_session->ssl, &protocol, &length);
    return QByteArray(reinterpret_cast<const char *>(protocol), qsizetype(length));
}

bool TlsStream::isConnected() const
{
    return m_encrypted && !m_peerClosed && m_tcp.state() == QAbstractSocket::ConnectedState;
}

qint64 TlsStream::bytesAvailable() const
{
    return m_plain.size() + QIODevice::bytesAvailable();
}

qint64 TlsStream::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_plain.size());
    if (count == 0)
        return m_peerClosed || !m_encrypted ? -1 : 0;
    const bool wasFull = m_plain.size() >= kPlainCap;
    std::memcpy(data, m_plain.constData(), size_t(count));
    m_plain.remove(0, qsizetype(count));
    // Reading was held back while the plaintext was full: take it up again,
    // outside this call.
    if (wasFull && m_plain.size() < kPlainCap)
        QMetaObject::invokeMethod(this, &TlsStream::onReadyRead, Qt::QueuedConnection);
    return count;
}

qint64 TlsStream::writeData(const char *data, qint64 maxSize)
{
    if (!isConnected())
        return -1;
    ERR_clear_error();
    // The output is a memory buffer, so OpenSSL takes everything at once.
    const int written = SSL_write(m_session->ssl, data, int(std::min<qint64>(maxSize, INT_MAX)));
    flushOut();
    if (written <= 0) {
        setErrorString(failureText(written));
        return -1;
    }
    return written;
}

bool TlsStream::pump()
{
    if (!m_session || !m_encrypted || m_plain.size() >= kPlainCap)
        return false;
    const QByteArray incoming = m_tcp.readAll();
    if (!incoming.isEmpty())
        BIO_write(m_session->in, incoming.constData(), int(incoming.size()));
    const qsizetype before = m_plain.size();
    char chunk[kReadChunk];
    ERR_clear_error();
    int read = 0;
    while (m_plain.size() < kPlainCap && (read = SSL_read(m_session->ssl, chunk, int(sizeof chunk))) > 0)
        m_plain.append(chunk, read);
    if (m_plain.size() >= kPlainCap) {
        flushOut();
        return m_plain.size() > before; // the rest stays in OpenSSL's input until it is read
    }
    const int error = SSL_get_error(m_session->ssl, read);
    flushOut(); // TLS 1.3 may answer post-handshake messages
    if (error == SSL_ERROR_ZERO_RETURN) {
        m_peerClosed = true; // close_notify: nothing more will come
    } else if (error != SSL_ERROR_WANT_READ) {
        setErrorString(failureText(read));
        ERR_clear_error();
        m_peerClosed = true;
        m_tcp.abort();
    }
    return m_plain.size() > before;
}

void TlsStream::onReadyRead()
{
    const bool wasClosed = m_peerClosed;
    if (pump())
        emit readyRead();
    if (m_peerClosed && !wasClosed)
        emit disconnected();
}

void TlsStream::flushOut()
{
    if (!m_session)
        return;
    char chunk[kReadChunk];
    int pending = 0;
    bool wrote = false;
    while ((pending = BIO_read(m_session->out, chunk, int(sizeof chunk))) > 0) {
        m_tcp.write(chunk, pending);
        wrote = true;
    }
    // Out now rather than on the next pass of the event loop: the caller
    // may set up how the answer is acknowledged next, and that only holds
    // for what comes after our bytes have left.
    if (wrote)
        m_tcp.flush();
}

QString TlsStream::failureText(int result) const
{
    const long verdict = m_session ? SSL_get_verify_result(m_session->ssl) : X509_V_OK;
    if (verdict != X509_V_OK)
        return QStringLiteral("the server's certificate was refused: %1")
            .arg(QString::fromLatin1(X509_verify_cert_error_string(verdict)));
    const QString reason = openSslError();
    if (!reason.isEmpty())
        return QStringLiteral("TLS failed: %1").arg(reason);
    if (m_session && SSL_get_error(m_session->ssl, result) == SSL_ERROR_SYSCALL)
        return QStringLiteral("connection closed during TLS");
    return QStringLiteral("TLS failed");
}

void TlsStream::abort()
{
    m_tcp.abort();
}

QCoro::Task<void> TlsStream::shutdown()
{
    if (m_session && isConnected()) {
        ERR_clear_error();
        SSL_shutdown(m_session->ssl); // our close_notify; the peer's is not awaited
        ERR_clear_error();
        flushOut();
    }
    if (m_tcp.state() == QAbstractSocket::UnconnectedState)
        co_return;
    m_tcp.disconnectFromHost();
    if (m_tcp.state() != QAbstractSocket::UnconnectedState) {
        SignalWait wait(kCloseLimit);
        wait.on(&m_tcp, &QAbstractSocket::disconnected);
        co_await wait.fired();
    }
    if (m_tcp.state() != QAbstractSocket::UnconnectedState)
        m_tcp.abort();
}

} // namespace halyard
