#pragma once

#include "platform/codec_value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace halyard {

// A method call as it travels over a channel: the method's name and one argument value.
struct MethodCall {
    QString method;
    CodecValue arguments;
};

// What a channel call came back with. `NotImplemented` is the empty reply: no
// handler, or a handler that does not know the method.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    CodecValue value;   // Success
    QString code;       // Error
    QString message;    // Error (may be empty)
    CodecValue details; // Error

    static MethodResponse success(CodecValue v) { return {Kind::Success, std::move(v), {}, {}, {}}; }
    static MethodResponse error(QString code, QString message = {}, CodecValue details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodResponse notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// The error code a channel answers with when bytes could not be decoded.
inline constexpr const char *kDecodeErrorCode = "bad_message";

struct DecodeError {
    QString reason;
};

// The standard binary codec. Encoding never fails. Decoding treats its input
// as hostile: every length is checked against the bytes that remain, nesting
// is bounded, and trailing bytes are an error, so no input can make it crash
// or allocate without bound.
class StandardCodec {
public:
    static constexpr int kMaxDepth = 64;

    static QByteArray encodeValue(const CodecValue &value);
    static std::optional<CodecValue> decodeValue(const QByteArray &bytes, DecodeError *error = nullptr);

    static QByteArray encodeMethodCall(const MethodCall &call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes, DecodeError *error = nullptr);

    // Success and error envelopes; NotImplemented encodes as the empty message.
    static QByteArray encodeResponse(const MethodResponse &response);
    static std::optional<MethodResponse> decodeResponse(const QByteArray &bytes, DecodeError *error = nullptr);
};

} // namespace halyard
