/*
 * Exercises a binary codec in which a tag byte announces the type of each value. Values are
 * encoded, decoded and compared; hand-written byte strings must be refused with a reason; and
 * randomly edited messages must end in a value or an error. Method calls and response envelopes
 * are layers over the same value encoding, which is why the tests can build malformed ones by
 * joining encoded values. The tests share no state, and each calls the codec's static functions
 * directly.
 */
#include "platform/standard_codec.h"

#include <QtTest>

#include <limits>

using namespace halyard;

// Makes the type known to Qt's meta-type system, through which the test table stores and fetches
// its columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(halyard::CodecValue)

class TestStandardCodec : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<CodecValue>("value");
        QTest::newRow("null") << CodecValue();
        QTest::newRow("true") << CodecValue(true);
        QTest::newRow("false") << CodecValue(false);
        // The smallest number that fits in four bytes, handed over as a 64-bit one. The two rows
        // after it need all eight bytes.
        QTest::newRow("int32 edge") << CodecValue(std::int64_t(INT32_MIN));
        QTest::newRow("int64 max") << CodecValue(std::numeric_limits<std::int64_t>::max());
        QTest::newRow("int64 min") << CodecValue(std::numeric_limits<std::int64_t>::min());
        QTest::newRow("double") << CodecValue(-1234.5e-7);
        QTest::newRow("utf8 text") << CodecValue(QStringLiteral("Türkçe العربية 简体中文 🛡"));
        QTest::newRow("empty text") << CodecValue(QString());
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("bytes with zeros") << CodecValue(QByteArray("\x00\xff\x01", 3));
        // 70000 is above 65535, the largest size that 16 bits can hold. The 300 of the next row
        // fits in 16 bits but not in a single byte.
        QTest::newRow("long text (32-bit size)") << CodecValue(QString(70000, QLatin1Char('x')));
        QTest::newRow("medium text (16-bit size)") << CodecValue(QString(300, QLatin1Char('y')));
        // Keys are not limited to text: a number, a truth value and even a list serve as keys
        // here, and one of the entries maps to null.
        CodecMap anyKeys{{CodecValue(1), CodecValue("int key")},
                         {CodecValue(true), CodecValue()},
                         {CodecValue(CodecList{1, 2}), CodecValue("list key")},
                         {CodecValue("k"), CodecValue(2.5)}};
        QTest::newRow("map with any keys") << CodecValue(anyKeys);
        // Combines what the simple rows test apart: maps in lists, lists in maps, empty
        // containers, and a double and a null that follow elements of varying length.
        CodecList nested{CodecValue(CodecMap{{CodecValue("servers"), CodecValue(CodecList{"9.9.9.9", "2620:fe::fe"})},
                                             {CodecValue("url"), CodecValue("https://dns.quad9.net/dns-query")}}),
                         CodecValue(CodecList{CodecValue(CodecList{}), CodecValue(CodecMap{})}), CodecValue(1.0),
                         CodecValue()};
        QTest::newRow("nested") << CodecValue(nested);
    }

    void roundTrip()
    {
        QFETCH(CodecValue, value);
        const QByteArray bytes = StandardCodec::encodeValue(value);
        DecodeError error;
        const auto decoded = StandardCodec::decodeValue(bytes, &error);
        // The decoder's reason becomes the failure message, so a broken row says why its bytes
        // were refused.
        QVERIFY2(decoded.has_value(), qPrintable(error.reason));
        QVERIFY(*decoded == value);
    }

    void doublesAreAlignedWithinTheMessage()
    {
        // A double after an odd number of bytes is padded to an 8-byte boundary.
        const QByteArray bytes = StandardCodec::encodeValue(CodecList{CodecValue(0.5)});
        QCOMPARE(bytes.size(), 16); // list tag, size, double tag, 5 padding, 8 bytes
        QCOMPARE(StandardCodec::decodeValue(bytes)->get<CodecList>()->at(0), CodecValue(0.5));
    }

    // Every row gives its byte count explicitly, except the empty one and the nested one built
    // below, because many of the messages contain zero bytes.
    void rejectsMalformedInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unknown tag") << QByteArray("\x63", 1);
        QTest::newRow("truncated int32") << QByteArray("\x03\x01\x02", 3);
        QTest::newRow("truncated int64") << QByteArray("\x04\x01\x02\x03\x04", 5);
        // The literal is split because a and b are hex digits and would otherwise be read as part
        // of the \x05 escape. The size promises five bytes and two follow.
        QTest::newRow("string longer than the rest") << QByteArray("\x07\x05"
                                                                   "ab",
                                                                   4);
        // Read with the low byte first, the size is 0x7fffffff, or 2147483647 bytes, and nothing
        // follows it.
        QTest::newRow("huge 32-bit length") << QByteArray("\x08\xff\xff\xff\xff\x7f", 6);
        // The 16-bit count says 65535 elements, but only a single null follows.
        QTest::newRow("list count lies") << QByteArray("\x0c\xfe\xff\xff\x00", 5);
        // Two entries need four values. The two null bytes make up only the first key and its
        // value.
        QTest::newRow("map count lies") << QByteArray("\x0d\x02\x00\x00", 4);
        QTest::newRow("truncated size prefix") << QByteArray("\x07\xfe\x01", 3);
        // After the tag at offset 0 the number would have to start at offset 8, but the message
        // ends after three bytes.
        QTest::newRow("double missing padding") << QByteArray("\x06\x00\x00", 3);
        // The first byte is already a complete null. A message must hold exactly one value, so the
        // byte left over is an error.
        QTest::newRow("trailing bytes") << QByteArray("\x00\x00", 2);
        QByteArray nested;
        // Builds 200 lists of one element each around a null. The bytes are well formed, so only a
        // limit on depth can refuse them.
        for (int i = 0; i < 200; ++i)
            nested.append("\x0c\x01", 2);
        nested.append('\x00');
        QTest::newRow("nesting too deep") << nested;
    }

    void rejectsMalformedInput()
    {
        QFETCH(QByteArray, bytes);
        DecodeError error;
        QVERIFY(!StandardCodec::decodeValue(bytes, &error).has_value());
        QVERIFY(!error.reason.isEmpty());
    }

    void mutatedMessagesNeverCrashTheDecoder()
    {
        // Flip, drop and insert bytes in a realistic message many times over:
        // every outcome is a value or an error, and a value re-encodes cleanly.
        const CodecValue sample(
            CodecList{CodecValue(CodecMap{{CodecValue("servers"), CodecValue(CodecList{"9.9.9.9", "149.112.112.112"})},
                                          {CodecValue("latency"), CodecValue(12.5)},
                                          {CodecValue(7), CodecValue(QByteArray(40, 'x'))}}),
                      CodecValue(std::int64_t(1) << 40), CodecValue(QString(300, QLatin1Char('z')))});
        const QByteArray original = StandardCodec::encodeValue(sample);
        // The fixed seed gives the same edits on every run, so a failure can be repeated.
        QRandomGenerator rng(20261216);
        int decoded = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = original;
            const int edits = 1 + int(rng.bounded(4));
            // One to four edits are made. The check for an empty array is needed because an edit
            // must have a position to work on.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const int at = int(rng.bounded(quint32(bytes.size())));
                switch (rng.bounded(3)) {
                case 0: bytes[at] = char(rng.bounded(256)); break;
                // Up to eight bytes go, and QByteArray stops at the end of the data when fewer are
                // left.
                case 1: bytes.remove(at, 1 + int(rng.bounded(8))); break;
                default: bytes.insert(at, char(rng.bounded(256))); break;
                }
            }
            if (auto value = StandardCodec::decodeValue(bytes)) {
                ++decoded;
                // Compared as bytes, so a NaN that a mutation made still matches itself.
                const QByteArray reencoded = StandardCodec::encodeValue(*value);
                // The encoder's own output must be stable: decoding it and encoding it again gives
                // the same bytes.
                const auto again = StandardCodec::decodeValue(reencoded);
                QVERIFY(again && StandardCodec::encodeValue(*again) == reencoded);
            }
        }
        QVERIFY(decoded < 20000); // the mutations did reach the error paths
    }

    void methodCallsAndEnvelopes()
    {
        const MethodCall call{QStringLiteral("apply"),
                              CodecMap{{CodecValue("url"), CodecValue("https://x/dns-query")}}};
        const auto decodedCall = StandardCodec::decodeMethodCall(StandardCodec::encodeMethodCall(call));
        QVERIFY(decodedCall);
        QCOMPARE(decodedCall->method, call.method);
        QVERIFY(decodedCall->arguments == call.arguments);

        const auto success =
            StandardCodec::decodeResponse(StandardCodec::encodeResponse(MethodResponse::success(CodecValue(true))));
        QVERIFY(success && success->isSuccess() && success->value == CodecValue(true));

        const auto error = StandardCodec::decodeResponse(
            StandardCodec::encodeResponse(MethodResponse::error("load_failed", "no configuration", CodecValue(7))));
        QVERIFY(error && error->isError());
        QCOMPARE(error->code, QStringLiteral("load_failed"));
        QCOMPARE(error->message, QStringLiteral("no configuration"));
        QVERIFY(error->details == CodecValue(7));

        // A reply of no bytes at all means "not implemented". It cannot be confused with the other
        // two kinds, which begin with a kind byte.
        const auto empty = StandardCodec::decodeResponse(QByteArray());
        QVERIFY(empty && empty->isNotImplemented());
        QVERIFY(StandardCodec::encodeResponse(MethodResponse::notImplemented()).isEmpty());
    }

    void rejectsMalformedCallsAndEnvelopes()
    {
        // A method name that is not text, an unknown envelope kind, an error code that is not text.
        QVERIFY(!StandardCodec::decodeMethodCall(StandardCodec::encodeValue(CodecValue(1)) +
                                                 StandardCodec::encodeValue(CodecValue())));
        // The arguments are not optional: a name with no encoded value behind it is refused.
        QVERIFY(!StandardCodec::decodeMethodCall(StandardCodec::encodeValue(CodecValue("only a name"))));
        QVERIFY(!StandardCodec::decodeResponse(QByteArray("\x02\x00", 2)));
        QVERIFY(!StandardCodec::decodeResponse(QByteArray("\x01", 1) + StandardCodec::encodeValue(CodecValue(5)) +
                                               StandardCodec::encodeValue(CodecValue()) +
                                               StandardCodec::encodeValue(CodecValue())));
        // The kind byte for success with no value after it is incomplete.
        QVERIFY(!StandardCodec::decodeResponse(QByteArray("\x00", 1)));
    }
};

QTEST_GUILESS_MAIN(TestStandardCodec)
#include "test_standard_codec.moc"
