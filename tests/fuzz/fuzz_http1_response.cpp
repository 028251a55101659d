// The DoH response reader over HTTP/1.1, on responses arriving in pieces.
// Byte 0 picks the body limit and how many piece sizes follow; those bytes
// cut the rest into pieces. Where the pieces fall must not matter: the
// reader ends the same as one fed the whole response at once, and never
// holds a body over its limit.

#include "fuzz_check.h"
#include "services/doh_client.h"
#include "services/http1_response.h"

#include <cstdint>

using halyard::Http1ResponseReader;
using State = Http1ResponseReader::State;

namespace {

// A failed reader's body is what it held when it gave up, which the client
// never looks at; everything else must agree.
bool sameEnd(const Http1ResponseReader &a, const Http1ResponseReader &b)
{
    return a.state() == b.state() && a.status() == b.status() && a.error() == b.error() &&
           (a.state() == State::failed || a.body() == b.body());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr qsizetype kLimits[] = {16, 512, halyard::DohClient::maxBodySize};
    const qsizetype maxBody = kLimits[(data[0] >> 4) % 3];
    const size_t cuts = std::min<size_t>(data[0] & 0x0f, size - 1);
    const uint8_t *pieceSizes = data + 1;
    const QByteArray response(reinterpret_cast<const char *>(data + 1 + cuts), qsizetype(size - 1 - cuts));

    Http1ResponseReader whole(maxBody);
    whole.feed(response);

    Http1ResponseReader pieces(maxBody);
    qsizetype at = 0;
    for (size_t i = 0; at < response.size(); ++i) {
        qsizetype length = cuts ? qsizetype(pieceSizes[i % cuts]) : response.size();
        // A zero size is an empty read, which the reader must take too.
        if (length == 0) {
            pieces.feed(QByteArray());
            length = 1;
        }
        pieces.feed(response.mid(at, length));
        at += length;
        FUZZ_CHECK(pieces.body().size() <= maxBody || pieces.state() == State::failed, "a body over the limit taken");
        if (pieces.state() != State::reading)
            break;
    }
    FUZZ_CHECK(sameEnd(whole, pieces), "the pieces change how the response reads");

    whole.finish();
    pieces.finish();
    FUZZ_CHECK(sameEnd(whole, pieces), "the pieces change how the response ends");
    FUZZ_CHECK(whole.state() != State::reading, "a reader still reading after the close");
    FUZZ_CHECK(whole.state() != State::complete || (whole.status() >= 200 && whole.body().size() <= maxBody),
               "a complete response without a final status or over the limit");
    FUZZ_CHECK(whole.state() != State::failed || !whole.error().isEmpty(), "a failure without a text");
    return 0;
}
