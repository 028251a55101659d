/*
 * Tests MethodChannel over LocalBinaryMessenger, within one process. A call travels as bytes under
 * the channel's name, is decoded for the handler, and its reply comes back the same way as
 * success, error or "not implemented". Delivery needs the event loop, so the tests wait with
 * test::await or QTRY_VERIFY. Where malformed bytes or the moment of delivery matter, they use the
 * messenger directly.
 */
#include "platform/method_channel.h"

#include <QCoroTask>
#include <QtTest>

#include "support/await.h"

using namespace halyard;

class TestMethodChannel : public QObject {
    Q_OBJECT

private slots:
    void callerTellsSuccessErrorAndMissingHandlerApart()
    {
        LocalBinaryMessenger messenger;
        // Two channel objects with one name on one messenger: a handler set through host answers
        // the calls made through app.
        MethodChannel host(messenger, QStringLiteral("halyard/dns"));
        MethodChannel app(messenger, QStringLiteral("halyard/dns"));

        // No handler at all: not implemented.
        auto none = test::await(app.invokeMethod(QStringLiteral("status")));
        QVERIFY(none.isNotImplemented());

        // Has one branch for each kind of reply. "apply" returns its arguments as the error
        // details, so the 42 sent below shows that details survive the round trip.
        host.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
            if (call.method == QLatin1String("status"))
                result.success(CodecMap{{CodecValue("enabled"), CodecValue(true)}});
            else if (call.method == QLatin1String("apply"))
                result.error(QStringLiteral("bad_arguments"), QStringLiteral("missing url"), call.arguments);
            else
                result.notImplemented();
        });

        auto ok = test::await(app.invokeMethod(QStringLiteral("status")));
        QVERIFY(ok.isSuccess());
        QVERIFY(*ok.value.find(QStringLiteral("enabled")) == CodecValue(true));

        auto failed = test::await(app.invokeMethod(QStringLiteral("apply"), CodecValue(42)));
        QVERIFY(failed.isError());
        QCOMPARE(failed.code, QStringLiteral("bad_arguments"));
        QCOMPARE(failed.message, QStringLiteral("missing url"));
        QVERIFY(failed.details == CodecValue(42));

        QVERIFY(test::await(app.invokeMethod(QStringLiteral("unknown"))).isNotImplemented());

        // Removing the handler brings back "not implemented".
        host.setMethodCallHandler({});
        QVERIFY(test::await(app.invokeMethod(QStringLiteral("status"))).isNotImplemented());
    }

    void aHandlerThatDropsItsResultAnswersNotImplemented()
    {
        LocalBinaryMessenger messenger;
        MethodChannel channel(messenger, QStringLiteral("halyard/menubar"));
        // The result is taken by value and destroyed unanswered when the lambda returns. The
        // caller must still get a reply, or its await would have nothing to end it.
        channel.setMethodCallHandler([](const MethodCall &, MethodResult) {});
        QVERIFY(test::await(channel.invokeMethod(QStringLiteral("setState"))).isNotImplemented());
    }

    void argumentsAreCopiedAcrossTheChannel()
    {
        LocalBinaryMessenger messenger;
        MethodChannel channel(messenger, QStringLiteral("copy"));
        QByteArray received;
        channel.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
            // Copies of a QByteArray share one buffer, so received keeps the address of the bytes
            // that the handler saw.
            received = *call.arguments.get<QByteArray>();
            result.success(call.arguments);
        });
        QByteArray sent("abc");
        auto reply = test::await(channel.invokeMethod(QStringLiteral("echo"), CodecValue(sent)));
        QCOMPARE(received, sent);
        // Equal content at another address shows a real copy, since plain sharing would give the
        // same pointer. Both arrays are still alive, so an address cannot have been reused.
        QVERIFY(received.constData() != sent.constData());
        QVERIFY(reply.value.get<QByteArray>()->constData() != received.constData());
    }

    void undecodableBytesBecomeErrorRepliesNotCrashes()
    {
        LocalBinaryMessenger messenger;
        MethodChannel channel(messenger, QStringLiteral("halyard/dns"));
        bool handlerRan = false;
        channel.setMethodCallHandler([&](const MethodCall &, MethodResult result) {
            handlerRan = true;
            result.success();
        });

        // Garbage sent to a channel handler is answered with an error envelope.
        QByteArray reply;
        bool replied = false;
        // Goes straight to the messenger, because invokeMethod() would encode a proper call. The
        // explicit length sends exactly these four bytes.
        messenger.send(QStringLiteral("halyard/dns"), QByteArray("\x07\xff\xff\xff", 4), [&](const QByteArray &r) {
            reply = r;
            replied = true;
        });
        // Waits for the reply first; only then does an unset handlerRan show that the handler was
        // passed over.
        QTRY_VERIFY(replied);
        QVERIFY(!handlerRan);
        const auto decoded = StandardCodec::decodeResponse(reply);
        // The reply to garbage is itself well formed. The optional is tested before it is
        // dereferenced here and in the next line.
        QVERIFY(decoded && decoded->isError());
        QCOMPARE(decoded->code, QString::fromLatin1(kDecodeErrorCode));

        // Garbage coming back as a reply is an error result for the caller.
        messenger.setMessageHandler(QStringLiteral("raw"),
                                    [](const QByteArray &, BinaryReply r) { r(QByteArray("\x05junk", 5)); });
        // The handler above sits on the messenger itself, so its bytes reach this caller as they
        // are. Decoding fails on the calling side this time, yet gives the same error code.
        MethodChannel raw(messenger, QStringLiteral("raw"));
        auto result = test::await(raw.invokeMethod(QStringLiteral("x")));
        QVERIFY(result.isError());
        QCOMPARE(result.code, QString::fromLatin1(kDecodeErrorCode));
    }

    void joinedEndsEachHandleTheSameChannelName()
    {
        // The host handles "setState" and the app library handles "toggle" on one channel name.
        LocalBinaryMessenger host, app;
        // Joins the two messengers, so that what is sent on one arrives at the handlers of the
        // other.
        LocalBinaryMessenger::connectPeers(host, app);
        MethodChannel hostSide(host, QStringLiteral("halyard/menubar"));
        MethodChannel appSide(app, QStringLiteral("halyard/menubar"));
        hostSide.setMethodCallHandler(
            [](const MethodCall &call, MethodResult r) { r.success(QStringLiteral("host:") + call.method); });
        appSide.setMethodCallHandler(
            [](const MethodCall &call, MethodResult r) { r.success(QStringLiteral("app:") + call.method); });
        // The prefix tells which side answered: a call that came back to its own side would read
        // "app:setState" here.
        QVERIFY(test::await(appSide.invokeMethod(QStringLiteral("setState"))).value == CodecValue("host:setState"));
        QVERIFY(test::await(hostSide.invokeMethod(QStringLiteral("toggle"))).value == CodecValue("app:toggle"));
    }

    void deliveryNeverReentersTheSender()
    {
        LocalBinaryMessenger messenger;
        bool delivered = false;
        messenger.setMessageHandler(QStringLiteral("c"), [&](const QByteArray &, BinaryReply r) {
            delivered = true;
            r(QByteArray());
        });
        // The empty third argument means that the sender wants no reply.
        messenger.send(QStringLiteral("c"), QByteArray("x"), {});
        // Checked before the event loop has had a turn. If the handler ran inside send(), it could
        // call back into a sender that is still in the middle of its own work.
        QVERIFY(!delivered);
        QTRY_VERIFY(delivered);
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
