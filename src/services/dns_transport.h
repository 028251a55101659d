#pragma once

// Small building blocks shared by the DoH client and the DoT path: a bounded
// wait on "any of these signals", the TLS connect that races success against
// every failure signal, and a close that is always awaited but never hangs.

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

namespace halyard {

// A wait that ran out of time. Callers turn it into the answer "timeout".
class DnsTimeout : public std::runtime_error {
public:
    DnsTimeout() : std::runtime_error("timeout") {}
};

// Any other failure on the way (refused, TLS, protocol); what() is the text
// the user sees (shortened by the caller).
class DnsTransportError : public std::runtime_error {
public:
    explicit DnsTransportError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Awaiting fired() resumes with true when one of the watched signals fired (or
// trigger() was called) and false when the limit passed first.
//
// Why not qCoro(obj, &Signal): with QCoro 0.8 a signal that fires twice before
// the loop runs (readyRead does) resumes a dead coroutine. Here every trigger
// after the first is ignored, and the resumption is queued so the coroutine
// never continues inside another object's signal emission (where deleting
// that object would be fatal). The queued resumption is posted to the
// application object, not to one of ours, so the coroutine may destroy this
// wait (and the objects it watched) freely once it runs; a wait destroyed
// before then cancels the resumption through m_alive.
class SignalWait {
public:
    explicit SignalWait(std::chrono::milliseconds limit);
    ~SignalWait();
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;

    template <typename Sender, typename Signal> SignalWait &on(const Sender *sender, Signal signal)
    {
        if (!m_fired) {
            m_connections.push_back(QObject::connect(sender, signal, &m_context, [this] { fire(true); }));
        }
        return *this;
    }
    void trigger() { fire(true); }

    // `co_await wait.fired()`. A copyable handle on purpose: g++ 12 copies the
    // awaited object into the coroutine frame, and the wait itself must stay put
    // (its connections point at it).
    struct Awaiter {
        SignalWait *wait;
        bool await_ready() const noexcept { return wait->m_fired; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wait->m_handle = handle; }
        bool await_resume() const noexcept { return wait->m_triggered; }
    };
    Awaiter fired() { return Awaiter{this}; }

private:
    void fire(bool triggered);

    QObject m_context;
    QTimer m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<QMetaObject::Connection> m_connections;
    std::coroutine_handle<> m_handle;
    bool m_fired = false;
    bool m_triggered = false;
};

// The wait allowed now: the per-step limit, cut down to what is left of the
// overall deadline (never negative).
std::chrono::milliseconds stepLimit(std::chrono::milliseconds limit, const QDeadlineTimer &deadline);

// System trust store plus the given anchors (test CAs, --ca-file). Peer
// verification stays on in every case.
QSslConfiguration tlsConfiguration(const QList<QSslCertificate> &extraCas, const QList<QByteArray> &alpn);

// Opens TLS to host:port. Throws DnsTimeout when `deadline` passes first,
// DnsTransportError with the failure's text otherwise. The socket is left
// unconnected on failure.
QCoro::Task<void> connectTls(QSslSocket *socket, QString host, quint16 port, QSslConfiguration configuration,
                             QDeadlineTimer deadline);

// Orderly close (TLS close_notify, FIN) awaited for a short bounded time, then
// a hard abort so nothing is left half open.
QCoro::Task<void> closeSocket(QAbstractSocket *socket);

} // namespace halyard
