// The method-channel codec decoding bytes from the other end of a channel.
// What decodes must encode to bytes that decode to the same encoding: one
// round trip reaches a fixed point (byte for byte, so NaNs and -0.0 count).

#include "fuzz_check.h"
#include "platform/standard_codec.h"

#include <cstdint>

using halyard::StandardCodec;

// Offers the same bytes to the value, call and response decoders in turn, each independent of
// whether the others accept them. An accepted input is encoded, decoded and encoded again, and the
// two encodings are compared with each other, not with the input, which may spell the same content
// differently.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto value = StandardCodec::decodeValue(bytes)) {
        const QByteArray once = StandardCodec::encodeValue(*value);
        const auto again = StandardCodec::decodeValue(once);
        FUZZ_CHECK(again.has_value(), "an encoded value does not decode");
        FUZZ_CHECK(StandardCodec::encodeValue(*again) == once, "a value changes on a second round trip");
    } else {
        // The first decode passed no error object, so the refused bytes are decoded again to
        // collect the reason.
        halyard::DecodeError error;
        StandardCodec::decodeValue(bytes, &error);
        FUZZ_CHECK(!error.reason.isEmpty(), "a refused value without a reason");
    }

    if (const auto call = StandardCodec::decodeMethodCall(bytes)) {
        const QByteArray once = StandardCodec::encodeMethodCall(*call);
        const auto again = StandardCodec::decodeMethodCall(once);
        FUZZ_CHECK(again.has_value(), "an encoded call does not decode");
        // The method name is compared directly; the arguments are covered by the comparison of
        // encodings below.
        FUZZ_CHECK(again->method == call->method, "a call's method changes on a round trip");
        FUZZ_CHECK(StandardCodec::encodeMethodCall(*again) == once, "a call changes on a second round trip");
    }

    if (const auto response = StandardCodec::decodeResponse(bytes)) {
        // Holds in both directions: zero bytes must decode as not implemented, and a reply of one
        // byte or more must not.
        FUZZ_CHECK(response->isNotImplemented() == bytes.isEmpty(), "only the empty reply is not implemented");
        const QByteArray once = StandardCodec::encodeResponse(*response);
        const auto again = StandardCodec::decodeResponse(once);
        FUZZ_CHECK(again.has_value(), "an encoded response does not decode");
        // Kind and code are compared on the decoded objects, so a success turned into an error
        // fails here, before the encodings are compared.
        FUZZ_CHECK(again->kind == response->kind, "a response changes kind on a round trip");
        FUZZ_CHECK(again->code == response->code, "an error code changes on a round trip");
        FUZZ_CHECK(StandardCodec::encodeResponse(*again) == once, "a response changes on a second round trip");
    }
    return 0;
}
