#include "platform/method_channel.h"

#include <coroutine>

namespace halyard {

void MethodResult::success(const CodecValue &value) const
{
    m_reply(StandardCodec::encodeResponse(MethodResponse::success(value)));
}

void MethodResult::error(const QString &code, const QString &message, const CodecValue &details) const
{
    m_reply(StandardCodec::encodeResponse(MethodResponse::error(code, message, details)));
}

void MethodResult::notImplemented() const
{
    m_reply(QByteArray());
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name) : m_messenger(messenger), m_name(std::move(name))
{}

namespace {

MethodResponse decodeReply(const QByteArray &bytes)
{
    DecodeError error;
    if (auto response = StandardCodec::decodeResponse(bytes, &error))
        return *response;
    return MethodResponse::error(QString::fromLatin1(kDecodeErrorCode), error.reason);
}

struct ReplyAwaiter {
    BinaryMessenger &messenger;
    QString channel;
    QByteArray message;
    QByteArray reply;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        messenger.send(channel, message, [this, handle](const QByteArray &bytes) {
            reply = bytes;
            handle.resume();
        });
    }
    QByteArray await_resume() { return std::move(reply); }
};

} // namespace

QCoro::Task<MethodResponse> MethodChannel::invokeMethod(const QString &method, const CodecValue &arguments)
{
    ReplyAwaiter awaiter{m_messenger, m_name, StandardCodec::encodeMethodCall({method, arguments}), {}};
    const QByteArray bytes = co_await awaiter;
    co_return decodeReply(bytes);
}

void MethodChannel::invokeMethod(const QString &method, const CodecValue &arguments,
                                 std::function<void(MethodResponse)> done)
{
    m_messenger.send(m_name, StandardCodec::encodeMethodCall({method, arguments}),
                     [done = std::move(done)](const QByteArray &bytes) {
                         if (done)
                             done(decodeReply(bytes));
                     });
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!handler) {
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_messenger.setMessageHandler(m_name, [handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
        DecodeError error;
        auto call = StandardCodec::decodeMethodCall(message, &error);
        MethodResult result(std::move(reply));
        if (!call) {
            result.error(QString::fromLatin1(kDecodeErrorCode), error.reason);
            return;
        }
        handler(*call, std::move(result));
    });
}

} // namespace halyard
