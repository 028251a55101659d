/*
 * Parses a response as a state machine over bytes that may be split at any point. feed() appends
 * to m_buffer, and advance() takes from its front until the current part lacks bytes; parseHead()
 * picks the framing that decides which parts follow the head. m_remaining is shared by these
 * parts: body bytes left, chunk bytes left, then trailer bytes counted. Once the state is
 * `complete` or `failed`, feed() and finish() change nothing more.
 */
#include "services/http1_response.h"

#include <QList>

#include <algorithm>

namespace halyard {

namespace {

// A chunk-size line or trailer field longer than this is not from a resolver.
constexpr qsizetype kMaxLine = 1024;

} // namespace

// Drops unparsed input but keeps the status, fields and body read so far. Returning the state lets
// advance() fail and leave in one statement.
Http1ResponseReader::State Http1ResponseReader::fail(const QString &error, Fault fault)
{
    m_error = error;
    m_fault = fault;
    m_state = State::failed;
    m_buffer.clear();
    return m_state;
}

Http1ResponseReader::State Http1ResponseReader::feed(const QByteArray &bytes)
{
    if (m_state != State::reading)
        return m_state;
    m_buffer += bytes;
    return advance();
}

Http1ResponseReader::State Http1ResponseReader::finish()
{
    if (m_state != State::reading)
        return m_state;
    // m_framing is `close` from the start, so the part is tested too; without that, a connection
    // lost in the head would count as a complete response. A length of 10 with 7 bytes read is cut
    // short.
    if (m_part == Part::body && m_framing == Framing::close) {
        m_state = State::complete;
        return m_state;
    }
    return fail(QStringLiteral("connection closed before the HTTP/1.1 response ended"), Fault::cutShort);
}

QByteArray Http1ResponseReader::field(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : m_fields) {
        if (name == lowerName)
            return value;
    }
    return {};
}

// False means the reader has failed and the caller must stop. When dropping, a bound of 10 with 8
// bytes held takes 2 of the next 5 and still returns true, so the framing goes on counting the
// bytes it passes over.
bool Http1ResponseReader::keep(const QByteArray &bytes)
{
    if (m_overflow == Overflow::drop) {
        m_body += bytes.left(std::max<qsizetype>(0, m_maxBody - m_body.size()));
        return true;
    }
    m_body += bytes;
    if (m_body.size() <= m_maxBody)
        return true;
    fail(QStringLiteral("DoH response body over %1 bytes").arg(m_maxBody), Fault::tooLarge);
    return false;
}

// False has two meanings: the line is not complete yet, or it is too long and the reader has
// failed. Callers return m_state, which tells the two apart.
bool Http1ResponseReader::takeLine(QByteArray &line, qsizetype limit)
{
    const qsizetype end = m_buffer.indexOf("\r\n");
    // The same bound whether the line came in one read or in pieces.
    if ((end < 0 && m_buffer.size() > limit) || end > limit) {
        fail(QStringLiteral("HTTP/1.1 line too long"));
        return false;
    }
    if (end < 0)
        return false;
    line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    return true;
}

bool Http1ResponseReader::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    // "HTTP/1.x NNN reason"
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    // The code needs three characters and a value of at least 100: "200" passes, "2000" is refused
    // for its length and "099" because it reads as 99.
    const int status =
        parts.size() >= 2 && parts[0].startsWith("HTTP/1.") && parts[1].size() == 3 ? parts[1].toInt(&ok) : 0;
    if (!ok || status < 100) {
        fail(QStringLiteral("malformed HTTP/1.1 status line"));
        return false;
    }
    m_status = status;
    // parseHead() runs again for the head after an informational one, so what that one set must
    // not carry over.
    m_framing = Framing::close;
    m_fields.clear();
    bool haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(QStringLiteral("malformed HTTP/1.1 header field"));
            return false;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        m_fields.append({name, value});
        if (name == "transfer-encoding") {
            if (!value.toLower().endsWith("chunked")) {
                fail(QStringLiteral("unsupported HTTP/1.1 transfer coding"));
                return false;
            }
            m_framing = Framing::chunked;
        } else if (name == "content-length") {
            bool valid = false;
            const qlonglong length = value.toLongLong(&valid);
            // After a first length, m_remaining holds it. A repeat of the same number is accepted;
            // 5 followed by 6 is refused, since the end of the body would be in doubt.
            if (!valid || length < 0 || (haveLength && length != m_remaining)) {
                fail(QStringLiteral("malformed HTTP/1.1 content length"));
                return false;
            }
            haveLength = true;
            m_remaining = qsizetype(length);
        }
    }
    // Chunked framing wins over a length (RFC 9112, 6.3).
    if (m_framing != Framing::chunked && haveLength) {
        m_framing = Framing::length;
        if (m_overflow == Overflow::fail && m_remaining > m_maxBody) {
            fail(QStringLiteral("DoH response body over %1 bytes").arg(m_maxBody), Fault::tooLarge);
            return false;
        }
    }
    return true;
}

// A case that lacks bytes returns with m_part unchanged, so the next feed() resumes there. The
// others loop, because one read may hold several parts.
Http1ResponseReader::State Http1ResponseReader::advance()
{
    while (m_state == State::reading) {
        switch (m_part) {
        case Part::head: {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > maxHead)
                    return fail(QStringLiteral("HTTP/1.1 response head over %1 bytes").arg(maxHead));
                return m_state;
            }
            // The four bytes of the blank line count: an `end` of 16,380 just fits, 16,381 does
            // not.
            if (end + 4 > maxHead)
                return fail(QStringLiteral("HTTP/1.1 response head over %1 bytes").arg(maxHead));
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            if (!parseHead(head))
                return m_state;
            if (m_status < 200)
                break; // an informational head: the real one follows
            m_part = m_framing == Framing::chunked ? Part::chunkSize : Part::body;
            // No content, whatever the fields say (RFC 9112, 6.3).
            if (m_status == 204 || m_status == 304 || (m_framing == Framing::length && m_remaining == 0))
                m_state = State::complete;
            break;
        }
        case Part::body: {
            if (m_buffer.isEmpty())
                return m_state;
            const qsizetype take =
                m_framing == Framing::length ? std::min(m_remaining, m_buffer.size()) : m_buffer.size();
            const bool kept = keep(m_buffer.left(take));
            m_buffer.remove(0, take);
            if (!kept)
                return m_state;
            if (m_framing == Framing::length) {
                m_remaining -= take;
                if (m_remaining == 0)
                    m_state = State::complete;
            }
            // Only finish() can complete this framing, as no byte marks the end.
            if (m_framing == Framing::close)
                return m_state;
            break;
        }
        case Part::chunkSize: {
            QByteArray line;
            if (!takeLine(line, kMaxLine))
                return m_state;
            // Extensions after ";" are ignored.
            const QByteArray size = line.split(';').value(0).trimmed();
            bool ok = false;
            // Sizes are hexadecimal: "1A;x=1" is 26 bytes.
            const qlonglong length = size.toLongLong(&ok, 16);
            if (!ok || length < 0 || size.isEmpty())
                return fail(QStringLiteral("malformed HTTP/1.1 chunk size"));
            // Compared by subtraction, because adding a huge chunk length to the body size could
            // overflow.
            if (m_overflow == Overflow::fail && length > m_maxBody - m_body.size())
                return fail(QStringLiteral("DoH response body over %1 bytes").arg(m_maxBody), Fault::tooLarge);
            // The 0 of the last chunk also starts the count of trailer bytes.
            m_remaining = qsizetype(length);
            m_part = length == 0 ? Part::trailers : Part::chunkData;
            break;
        }
        case Part::chunkData: {
            if (m_buffer.isEmpty())
                return m_state;
            const qsizetype take = std::min(m_remaining, m_buffer.size());
            const bool kept = keep(m_buffer.left(take));
            m_buffer.remove(0, take);
            if (!kept)
                return m_state;
            m_remaining -= take;
            if (m_remaining == 0)
                m_part = Part::chunkEnd;
            break;
        }
        case Part::chunkEnd: {
            // The line break after the data may be split between two reads, so one byte alone is
            // not judged yet.
            if (m_buffer.size() < 2)
                return m_state;
            if (!m_buffer.startsWith("\r\n"))
                return fail(QStringLiteral("malformed HTTP/1.1 chunk"));
            m_buffer.remove(0, 2);
            m_part = Part::chunkSize;
            break;
        }
        case Part::trailers: {
            QByteArray line;
            if (!takeLine(line, kMaxLine))
                return m_state;
            // Trailer fields count against the head's bound.
            m_remaining += line.size() + 2;
            if (m_remaining > maxHead)
                return fail(QStringLiteral("HTTP/1.1 response head over %1 bytes").arg(maxHead));
            // An empty line ends the trailers; a response without any has this empty line right
            // after its "0" size line.
            if (line.isEmpty())
                m_state = State::complete;
            break;
        }
        }
    }
    return m_state;
}

} // namespace halyard
