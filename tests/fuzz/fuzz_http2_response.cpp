// Bytes from a DoH server into the HTTP/2 client session every query runs
// (nghttp2 under our callbacks), after our preface, SETTINGS and the POST
// went out. Byte 0 says how many piece sizes follow; those bytes cut the
// rest into reads, as a socket would hand them over. The exchange fails
// with a text or ends with a body within the DNS limit, and what we
// wrote is whole frames that end the connection with a GOAWAY.

#include "fuzz_check.h"
#include "services/dns_errors.h"
#include "services/doh_client.h"
#include "services/http2_exchange.h"

#include <QBuffer>

#include <cstdint>

using halyard::DnsTransportError;
using halyard::Http2Exchange;

namespace {

// What we wrote: the preface, then whole frames only, a GOAWAY among them.
bool wellFramedWithGoaway(const QByteArray &sent)
{
    static const QByteArray preface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
    if (!sent.startsWith(preface))
        return false;
    bool goaway = false;
    qsizetype at = preface.size();
    while (at < sent.size()) {
        if (sent.size() - at < 9)
            return false;
        const auto byte = [&](qsizetype i) { return uint8_t(sent[at + i]); };
        const qsizetype length = (qsizetype(byte(0)) << 16) | (byte(1) << 8) | byte(2);
        goaway = goaway || byte(3) == 0x07;
        at += 9 + length;
    }
    return at == sent.size() && goaway;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cuts = std::min<size_t>(data[0] & 0x0f, size - 1);
    const uint8_t *pieceSizes = data + 1;
    const QByteArray peer(reinterpret_cast<const char *>(data + 1 + cuts), qsizetype(size - 1 - cuts));

    QByteArray sent;
    QBuffer out(&sent);
    out.open(QIODevice::WriteOnly);
    Http2Exchange exchange(&out);
    // A query for example.com, A.
    static const QByteArray query = QByteArray::fromHex("123401000001000000000000076578616d706c6503636f6d0000010001");
    exchange.submit("dns.example", "/dns-query", query);
    exchange.flush();

    try {
        qsizetype at = 0;
        for (size_t i = 0; !exchange.ended() && at < peer.size(); ++i) {
            exchange.checkStream();
            const qsizetype length = cuts ? qsizetype(pieceSizes[i % cuts]) + 1 : peer.size();
            exchange.receive(peer.mid(at, length));
            at += length;
        }
    } catch (const DnsTransportError &error) {
        FUZZ_CHECK(*error.what() != '\0', "a failure without a text");
    }
    FUZZ_CHECK(exchange.body().size() <= halyard::DohClient::maxBodySize, "a body over the DNS limit");
    exchange.terminate();
    FUZZ_CHECK(wellFramedWithGoaway(sent), "our side is not whole frames ending the connection with GOAWAY");
    return 0;
}
