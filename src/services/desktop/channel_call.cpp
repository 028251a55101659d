#include "services/desktop/channel_call.h"

#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace halyard {
namespace {

// Shared by the reply callback, the timer and the waiting coroutine; the
// first of reply and timer settles it, the other finds it settled.
struct PendingCall {
    std::optional<MethodResponse> response;
    std::coroutine_handle<> waiter;
    bool settled = false;

    void settle(std::optional<MethodResponse> value)
    {
        if (settled)
            return;
        settled = true;
        response = std::move(value);
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

struct PendingAwaiter {
    std::shared_ptr<PendingCall> call;

    bool await_ready() const noexcept { return call->settled; }
    void await_suspend(std::coroutine_handle<> handle) { call->waiter = handle; }
    std::optional<MethodResponse> await_resume() { return std::move(call->response); }
};

} // namespace

QCoro::Task<std::optional<MethodResponse>> invokeWithin(MessengerLink link, QString channel, QString method,
                                                        CodecValue arguments, std::chrono::milliseconds timeout)
{
    BinaryMessenger *messenger = link.get();
    if (!messenger)
        co_return MethodResponse::notImplemented();

    auto call = std::make_shared<PendingCall>();
    MethodChannel(*messenger, channel).invokeMethod(method, arguments, [call](MethodResponse response) {
        call->settle(std::move(response));
    });
    QTimer::singleShot(timeout, [call] { call->settle(std::nullopt); });
    // Named, not a temporary inside the co_await: g++ 12 destroys such a
    // temporary twice, which here dropped one reference too many.
    PendingAwaiter awaiter{call};
    std::optional<MethodResponse> response = co_await awaiter;
    co_return response;
}

} // namespace halyard
