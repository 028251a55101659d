#pragma once

#include "platform/binary_messenger.h"
#include "platform/standard_codec.h"

#include <QCoroTask>

#include <functional>

namespace halyard {

// The handler's side of one call: answer once with a value, an error, or
// "not implemented". Dropping it unanswered answers "not implemented".
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}

    void success(const CodecValue &value = {}) const;
    void error(const QString &code, const QString &message = {}, const CodecValue &details = {}) const;
    void notImplemented() const;

private:
    BinaryReply m_reply;
};

// A named channel over a messenger that speaks the standard method codec.
class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, MethodResult result)>;

    MethodChannel(BinaryMessenger &messenger, QString name);

    const QString &name() const { return m_name; }

    // Never throws: an undecodable reply comes back as an error with code "bad_message".
    QCoro::Task<MethodResponse> invokeMethod(const QString &method, const CodecValue &arguments = {});
    void invokeMethod(const QString &method, const CodecValue &arguments, std::function<void(MethodResponse)> done);

    // An empty handler removes this channel's handler. Calls that cannot be
    // decoded are answered with a "bad_message" error and never reach it.
    void setMethodCallHandler(Handler handler);

private:
    BinaryMessenger &m_messenger;
    QString m_name;
};

} // namespace halyard
