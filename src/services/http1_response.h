#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace halyard {

// Reads one HTTP/1.1 response from bytes as they arrive, within fixed bounds:
// a head (status line and fields) of at most `maxHead` bytes, a body of at
// most `maxBody`. Framing by Content-Length, chunked transfer coding, or the
// end of the connection; informational (1xx) heads are skipped and 204 and
// 304 have no body. Every failure is a text for the caller's error; nothing
// here throws.
class Http1ResponseReader {
public:
    enum class State { reading, complete, failed };
    // Past `maxBody`: the response fails, or the rest is read and dropped.
    enum class Overflow { fail, drop };
    // Why a response failed, for callers that treat the kinds apart (a
    // download cut short is not a malformed one).
    enum class Fault { none, malformed, tooLarge, cutShort };

    static constexpr qsizetype maxHead = 16 * 1024;

    explicit Http1ResponseReader(qsizetype maxBody, Overflow overflow = Overflow::fail)
        : m_maxBody(maxBody), m_overflow(overflow)
    {}

    State feed(const QByteArray &bytes);
    // The peer closed the connection: completes a body framed by the close.
    State finish();

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    const QString &error() const { return m_error; }
    Fault fault() const { return m_fault; }
    // Every field of the final head, names in lower case, in their order.
    const QList<std::pair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    // The value of the final head's first field of that name (lower case).
    QByteArray field(const QByteArray &lowerName) const;

private:
    enum class Framing { length, chunked, close };
    enum class Part { head, body, chunkSize, chunkData, chunkEnd, trailers };

    State fail(const QString &error, Fault fault = Fault::malformed);
    State advance();
    bool parseHead(const QByteArray &head);
    bool takeLine(QByteArray &line, qsizetype limit);
    bool keep(const QByteArray &bytes);

    qsizetype m_maxBody;
    Overflow m_overflow;
    QList<std::pair<QByteArray, QByteArray>> m_fields;
    State m_state = State::reading;
    Part m_part = Part::head;
    Framing m_framing = Framing::close;
    QByteArray m_buffer;
    QByteArray m_body;
    qsizetype m_remaining = 0; // of the body or of the current chunk
    int m_status = 0;
    QString m_error;
    Fault m_fault = Fault::none;
};

} // namespace halyard
