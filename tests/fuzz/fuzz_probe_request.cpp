// The probe server's request reader on whatever a client sends first.
// Byte 0 picks the proxy's country header (none or one) and the head
// limit; the rest is the bytes peeked from the connection.

#include "fuzz_check.h"
#include "probe_request.h"

#include <QRegularExpression>

#include <cstdint>

using halyard::judgeRequest;
using halyard::ProbeVerdict;
using Action = ProbeVerdict::Action;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray countryHeader = (data[0] & 1) ? QByteArray("CF-IPCountry") : QByteArray();
    const int maxRequestBytes = (data[0] & 2) ? 64 : 8192;
    // The server peeks one byte past the limit, never more.
    const QByteArray buffered =
        QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).left(maxRequestBytes + 1);

    const ProbeVerdict verdict = judgeRequest(buffered, countryHeader, maxRequestBytes);
    const qsizetype end = buffered.indexOf("\r\n\r\n");

    // Nothing is answered before the head is whole and within the limit.
    if (end < 0 || end + 4 > maxRequestBytes)
        FUZZ_CHECK(verdict.action == Action::wait || (verdict.action == Action::refuse && verdict.status == 431),
                   "an incomplete or oversized head answered");
    if (verdict.action == Action::wait)
        FUZZ_CHECK(end < 0 && buffered.size() <= maxRequestBytes, "waiting on a head that is whole or too long");
    FUZZ_CHECK(verdict.consume == 0 || verdict.consume == end + 4, "reads off other than the head");

    // Refusals are logged: no client byte may reach the log unescaped.
    for (const QChar c : verdict.why)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7f, "a raw byte in the log line");
    FUZZ_CHECK(verdict.action != Action::refuse || !verdict.why.isEmpty(), "a refusal without a reason");

    if (verdict.action == Action::respond || verdict.action == Action::upgrade)
        FUZZ_CHECK(buffered.left(buffered.indexOf('\n')).trimmed().startsWith("GET "),
                   "a method other than GET served");
    if (verdict.action == Action::respond && verdict.type == "application/json") {
        // The country comes only from the trusted header, and only as a code.
        static const QRegularExpression shape(QStringLiteral("^(\\{\\}|\\{\"country\":\"[A-Z]{2}\"\\})$"));
        FUZZ_CHECK(shape.match(QString::fromLatin1(verdict.body)).hasMatch(), "a country body of another shape");
        FUZZ_CHECK(!countryHeader.isEmpty() || verdict.body == "{}", "a country without the trusted header");
        FUZZ_CHECK(verdict.body != R"({"country":"XX"})", "the unknown country given as one");
    }
    return 0;
}
