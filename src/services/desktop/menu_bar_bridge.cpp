/*
 * Sends the engine state and close requests to the host over one method channel, and answers the
 * toggle calls that come back. Outgoing calls are bounded by the reply timeout. Incoming ones
 * reach the handler set by onToggleRequested, which leaves the reply to runToggle.
 */
#include "services/desktop/menu_bar_bridge.h"

#include <exception>

namespace halyard {
namespace {

// Takes everything by value, so a call under way does not depend on the bridge that began it.
QCoro::Task<void> publishCall(MessengerLink link, std::chrono::milliseconds timeout, CodecMap arguments)
{
    co_await invokeWithin(link, QString::fromLatin1(MenuBarBridge::kChannel), QStringLiteral("setState"),
                          CodecValue(std::move(arguments)), timeout);
}

// Owns the callback and the reply until the toggle has run.
QCoro::Task<void> runToggle(MenuBarBridge::ToggleCallback callback, MethodResult result)
{
    // Without the catches an exception would stay in the discarded task and the host would get no
    // answer; each path replies exactly once.
    try {
        co_await callback();
    } catch (const std::exception &e) {
        result.error(QString::fromLatin1(MenuBarBridge::kToggleFailed), QString::fromUtf8(e.what()));
        co_return;
    } catch (...) {
        result.error(QString::fromLatin1(MenuBarBridge::kToggleFailed));
        co_return;
    }
    result.success();
}

} // namespace

QCoro::Task<void> MenuBarBridge::publish(EngineState state, QString label) const
{
    CodecMap arguments{
        {CodecValue("state"), CodecValue(engineStateName(state))},
        {CodecValue("label"), CodecValue(std::move(label))},
    };
    return publishCall(m_messenger, m_replyTimeout, std::move(arguments));
}

QCoro::Task<void> MenuBarBridge::requestClose() const
{
    const MessengerLink link = m_messenger;
    co_await invokeWithin(link, QString::fromLatin1(kChannel), QStringLiteral("close"), CodecValue(), m_replyTimeout);
}

void MenuBarBridge::onToggleRequested(ToggleCallback callback)
{
    BinaryMessenger *messenger = m_messenger.get();
    if (!messenger)
        return;
    MethodChannel(*messenger, QString::fromLatin1(kChannel))
        .setMethodCallHandler([callback = std::move(callback)](const MethodCall &call, MethodResult result) {
            if (call.method == QLatin1String("toggle") && callback) {
                // The callback is copied because the handler may be called again; the task runs on
                // after its handle is dropped.
                runToggle(callback, std::move(result));
                return;
            }
            result.success();
        });
}

void MenuBarBridge::dispose()
{
    if (BinaryMessenger *messenger = m_messenger.get())
        MethodChannel(*messenger, QString::fromLatin1(kChannel)).setMethodCallHandler({});
}

} // namespace halyard
