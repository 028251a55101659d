/*
 * Judges the bytes a connection has sent so far and returns one verdict for the caller to carry
 * out. judgeRequest first looks for the blank line that ends the head and checks the size, then
 * lets parseHead split the head, and picks the outcome by method and path. Client bytes quoted in
 * a refusal's reason for the log pass through printable. No state about a request is kept between
 * calls, so the caller must pass the buffer from its first byte each time.
 */
#include "probe_request.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace halyard {

namespace {

bool isTokenChar(char c)
{
    // strchr also finds the terminating NUL of its string, so without the explicit test a NUL byte
    // would count as a token character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The head of a request: the request line and the header lines. Names are
// lower-cased; repeated headers keep the first value, except the trusted
// one, which must not repeat at all.
struct RequestHead {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
};

// Empty `why` on success. Header names are held to the grammar strictly: a
// proxy in front may read "X-Country :" or a folded line differently from
// us, and then the header it vouches for is not the one we read.
RequestHead parseHead(const QByteArray &head, const QByteArray &trustedHeader, QString *why)
{
    const QList<QByteArray> lines = head.split('\n');
    // Trimming drops the CR left by the split. Single spaces are required: "GET  /x HTTP/1.1" with
    // two spaces splits into four parts and is refused.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        *why = QStringLiteral("malformed request");
        return {};
    }
    RequestHead request{first[0], first[1], {}};
    const QByteArray trusted = trustedHeader.toLower();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A missing colon (-1) and a leading one (0) both give an empty name, which is refused
        // below. A folded line or "X-Country :" fails there too, as a space is no token character.
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            *why = QStringLiteral("malformed header line %1").arg(printable(line, 64));
            return {};
        }
        const QByteArray lower = name.toLower();
        if (request.headers.contains(lower)) {
            if (!trusted.isEmpty() && lower == trusted) {
                *why = QStringLiteral("header %1 repeated").arg(printable(name, 64));
                return {};
            }
            continue;
        }
        // Only the first colon separates, so "Host: a:443" is stored as host with the value
        // "a:443".
        request.headers.insert(lower, line.mid(colon + 1).trimmed());
    }
    // Paths are compared whole later on, so the query goes here: "/probe/where?x=1" becomes
    // "/probe/where".
    const qsizetype query = request.path.indexOf('?');
    if (query >= 0)
        request.path.truncate(query);
    return request;
}

ProbeVerdict refusal(int status, const QByteArray &reason, const QString &why, qsizetype consume = 0)
{
    ProbeVerdict verdict;
    verdict.action = ProbeVerdict::Action::refuse;
    verdict.status = status;
    verdict.reason = reason;
    verdict.why = why;
    verdict.consume = consume;
    return verdict;
}

// An empty type makes the server leave out the Content-Type header, which is how the 204 answer
// uses the defaults.
ProbeVerdict answer(qsizetype consume, int status, const QByteArray &reason, const QByteArray &type = {},
                    const QByteArray &body = {})
{
    ProbeVerdict verdict;
    verdict.action = ProbeVerdict::Action::respond;
    verdict.status = status;
    verdict.reason = reason;
    verdict.type = type;
    verdict.body = body;
    verdict.consume = consume;
    return verdict;
}

} // namespace

QString printable(const QByteArray &bytes, qsizetype max)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size() && i < max; ++i) {
        // Plain char may be signed; without the cast the byte 0xE9 would widen to ffffffe9 instead
        // of printing as \xe9.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\')
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(char(c));
    }
    // The limit counts input bytes, not output: 64 bytes that all need escaping become 256
    // characters plus the dots.
    if (bytes.size() > max)
        out += QStringLiteral("...");
    return out;
}

ProbeVerdict judgeRequest(const QByteArray &buffered, const QByteArray &countryHeader, int maxRequestBytes)
{
    const int end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        // With a limit of 8192, a buffer of exactly 8192 bytes without a blank line still waits;
        // the one extra byte the caller peeks is what shows the excess.
        if (buffered.size() > maxRequestBytes)
            return refusal(431, "Request Header Fields Too Large",
                           QStringLiteral("request head over %1 bytes").arg(maxRequestBytes));
        return {};
    }
    // The extra peeked byte can complete a head that is one byte too long: end = 8188 makes 8192
    // and passes, end = 8189 makes 8193 and is refused.
    if (end + 4 > maxRequestBytes) {
        return refusal(431, "Request Header Fields Too Large",
                       QStringLiteral("request head over %1 bytes").arg(maxRequestBytes));
    }
    QString malformed;
    const auto request = parseHead(buffered.left(end), countryHeader, &malformed);
    // Tested before anything else, because parseHead returns an empty head on failure, which would
    // otherwise be reported as a wrong method.
    if (!malformed.isEmpty())
        return refusal(400, "Bad Request", malformed);
    if (request.method != "GET")
        return refusal(405, "Method Not Allowed", QStringLiteral("method %1").arg(printable(request.method, 16)));
    if (request.path == "/probe/ws") {
        if (request.headers.value("upgrade").toLower() != "websocket")
            return refusal(426, "Upgrade Required", QStringLiteral("/probe/ws without an upgrade"));
        // consume stays 0 here: the WebSocket server reads the request itself and needs it whole.
        ProbeVerdict verdict;
        verdict.action = ProbeVerdict::Action::upgrade;
        return verdict;
    }
    // Counts the four bytes of the blank line too, so the caller reads off the complete head.
    const qsizetype head = end + 4;
    if (request.path == "/probe/generate_204")
        return answer(head, 204, "No Content");
    if (request.path == "/probe/reachability")
        return answer(head, 200, "OK", "text/plain", "ok\n");
    if (request.path == "/probe/where") {
        static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
        // Stored names are lower-cased, so the configured one must be as well. A value of " de "
        // becomes "DE" before the match.
        const QString country =
            countryHeader.isEmpty()
                ? QString()
                : QString::fromLatin1(request.headers.value(countryHeader.toLower())).trimmed().toUpper();
        // "XX" and "T1" are what proxies say when they do not know.
        const bool known = code.match(country).hasMatch() && country != QStringLiteral("XX");
        // "T1" already fails the pattern by its digit, while "XX" matches and needs its own test.
        // A known code is two letters A to Z, so it goes into the JSON without escaping.
        return answer(head, 200, "OK", "application/json",
                      known ? QStringLiteral("{\"country\":\"%1\"}").arg(country).toLatin1() : QByteArray("{}"));
    }
    return refusal(404, "Not Found", QStringLiteral("no such path %1").arg(printable(request.path, 64)), head);
}

} // namespace halyard
