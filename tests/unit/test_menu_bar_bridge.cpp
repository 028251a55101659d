/*
 * Tests the menu-bar channel in both directions over an in-process messenger. Outward, publish()
 * sends "setState" to a HostSide and must finish even if the host fails, stays silent or is
 * absent. Inward, hostCalls() plays the host and sends method names to the callback registered
 * with onToggleRequested(). Both ends meet only through the messenger and the channel name in
 * kChannel.
 */
#include "services/desktop/menu_bar_bridge.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QtTest>

#include "support/await.h"

#include <stdexcept>

using namespace halyard;
using namespace std::chrono_literals;

namespace {

const QString kChannel = QStringLiteral("halyard/menubar");

// What the host's menu-bar controller receives, and how it answers.
struct HostSide {
    enum class Answer { success, error, never };
    LocalBinaryMessenger messenger;
    // Declared after messenger because members are built in that order and the channel is built
    // from it.
    MethodChannel channel{messenger, kChannel};
    std::vector<MethodCall> calls;
    // Holds the results for Answer::never. A result destroyed without an answer replies "not
    // implemented", which would end the wait at once instead of letting the time bound run out.
    std::vector<MethodResult> unanswered;

    explicit HostSide(Answer answer)
    {
        // The handler captures this, so a HostSide must stay at its address for as long as calls
        // can arrive.
        channel.setMethodCallHandler([this, answer](const MethodCall &call, MethodResult result) {
            calls.push_back(call);
            if (answer == Answer::success)
                result.success();
            else if (answer == Answer::error)
                result.error(QStringLiteral("boom"), QStringLiteral("host failed"));
            else
                unanswered.push_back(std::move(result)); // held: no answer ever comes
        });
    }
};

MethodResponse hostCalls(LocalBinaryMessenger &messenger, const QString &method)
{
    // The temporary channel lives to the end of the full expression, so it is still there when the
    // awaited reply comes in.
    return test::await(MethodChannel(messenger, kChannel).invokeMethod(method));
}

} // namespace

class TestMenuBarBridge : public QObject {
    Q_OBJECT

private slots:
    void publishSendsNameAndLabel_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        // The state is stored as an int, which a test column takes without a metatype of its own,
        // and is cast back before publish().
        QTest::newRow("off") << int(EngineState::off) << "off";
        QTest::newRow("preparing") << int(EngineState::preparing) << "preparing";
        QTest::newRow("starting") << int(EngineState::starting) << "starting";
        QTest::newRow("on") << int(EngineState::on) << "on";
        QTest::newRow("stopping") << int(EngineState::stopping) << "stopping";
        QTest::newRow("error") << int(EngineState::error) << "error";
    }

    void publishSendsNameAndLabel()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        HostSide host(HostSide::Answer::success);
        MenuBarBridge bridge(&host.messenger);
        test::await(bridge.publish(EngineState(state), QStringLiteral("Label L")));

        QCOMPARE(host.calls.size(), std::size_t(1));
        QCOMPARE(host.calls[0].method, QStringLiteral("setState"));
        // The map is compared as a whole, so an extra or missing entry fails just as a wrong value
        // does.
        const CodecMap expected{{CodecValue("state"), CodecValue(name)}, {CodecValue("label"), CodecValue("Label L")}};
        QVERIFY(host.calls[0].arguments == CodecValue(expected));
    }

    void publishNeverFailsOnTheHost_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("error reply") << int(HostSide::Answer::error);
        QTest::newRow("no answer within the bound") << int(HostSide::Answer::never);
    }

    void publishNeverFailsOnTheHost()
    {
        QFETCH(int, answer);
        HostSide host{HostSide::Answer(answer)};
        // Shortens the wait for the host to 100 ms. In the "never" row the host sends nothing, so
        // publish() has to give up by itself; the 5000 ms limit further down leaves room for a
        // slow machine.
        MenuBarBridge bridge(&host.messenger, 100ms);
        QElapsedTimer clock;
        clock.start();
        test::await(bridge.publish(EngineState::on, QStringLiteral("On")));
        QCOMPARE(host.calls.size(), std::size_t(1));
        QVERIFY(clock.elapsed() < 5000);
    }

    // Covers two kinds of absence: a messenger with no handler on the channel, and no messenger at
    // all. Getting to the end is the check, as publish() must complete in both cases.
    void publishWithoutHost()
    {
        LocalBinaryMessenger noController; // nothing handles the channel
        test::await(MenuBarBridge(&noController).publish(EngineState::on, QStringLiteral("On")));
        test::await(MenuBarBridge().publish(EngineState::on, QStringLiteral("On")));
    }

    void toggleRunsTheCallbackOthersAreIgnored()
    {
        LocalBinaryMessenger messenger;
        MenuBarBridge bridge(&messenger);
        int toggles = 0;
        bridge.onToggleRequested([&toggles]() -> QCoro::Task<void> {
            ++toggles;
            co_return;
        });

        const auto toggled = hostCalls(messenger, QStringLiteral("toggle"));
        QVERIFY(toggled.isSuccess());
        QVERIFY(toggled.value.isNull());
        QCOMPARE(toggles, 1);

        // Other names also get an empty success, even "setState", which normally travels the other
        // way. The counter must therefore still be 1 after the loop.
        for (const QString &method : {QStringLiteral("close"), QStringLiteral("setState"), QStringLiteral("x")}) {
            const auto other = hostCalls(messenger, method);
            QVERIFY2(other.isSuccess(), qPrintable(method));
            QVERIFY(other.value.isNull());
        }
        QCOMPARE(toggles, 1);
    }

    void aLaterHandlerReplacesTheFirst()
    {
        LocalBinaryMessenger messenger;
        MenuBarBridge bridge(&messenger);
        int first = 0, second = 0;
        bridge.onToggleRequested([&first]() -> QCoro::Task<void> {
            ++first;
            co_return;
        });
        // Registering again replaces the callback and does not add one, so a single toggle leaves
        // first at 0 and second at 1.
        bridge.onToggleRequested([&second]() -> QCoro::Task<void> {
            ++second;
            co_return;
        });
        QVERIFY(hostCalls(messenger, QStringLiteral("toggle")).isSuccess());
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
    }

    void aFailingToggleAnswersWithAnError()
    {
        LocalBinaryMessenger messenger;
        MenuBarBridge bridge(&messenger);
        bridge.onToggleRequested([]() -> QCoro::Task<void> {
            // Suspending first makes the exception arise after the callback has already returned
            // its task, so the bridge has to catch it while awaiting and not just around the call.
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("engine busy");
        });
        const auto reply = hostCalls(messenger, QStringLiteral("toggle"));
        QVERIFY(reply.isError());
        // The code is fixed, while the message is the what() text of the exception.
        QCOMPARE(reply.code, QStringLiteral("toggle_failed"));
        QCOMPARE(reply.message, QStringLiteral("engine busy"));
    }

    void disposeLeavesTheHostUnanswered()
    {
        LocalBinaryMessenger messenger;
        MenuBarBridge bridge(&messenger);
        int toggles = 0;
        bridge.onToggleRequested([&toggles]() -> QCoro::Task<void> {
            ++toggles;
            co_return;
        });
        bridge.dispose();
        // After dispose() the host gets the same reply as if no handler had ever been set, and the
        // callback registered earlier stays unused.
        QVERIFY(hostCalls(messenger, QStringLiteral("toggle")).isNotImplemented());
        QCOMPARE(toggles, 0);
    }
};

QTEST_GUILESS_MAIN(TestMenuBarBridge)
#include "test_menu_bar_bridge.moc"
