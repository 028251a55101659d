// The HTTP/1.1 response reader of the DoH fallback and the probes, fed byte sequences as a
// peer could send them: each framing, split anywhere, and what must fail.

#include "services/http1_response.h"

#include <QtTest>

using namespace halyard;
using State = Http1ResponseReader::State;

class TestHttp1Response : public QObject {
    Q_OBJECT

private slots:
    void framings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed"); // the peer closes after the bytes
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const int complete = int(State::complete), failed = int(State::failed), reading = int(State::reading);
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc") << false << complete
                                << 200 << QByteArray("abc");
        QTest::newRow("length, more to come") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nabc") << false
                                              << reading << 200 << QByteArray("abc");
        QTest::newRow("length cut by the close") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nabc")
                                                 << true << failed << 200 << QByteArray("abc");
        QTest::newRow("no body") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n") << false
                                 << complete << 204 << QByteArray();
        QTest::newRow("204 needs no length")
            << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << complete << 204 << QByteArray();
        QTest::newRow("304 has no body whatever its length")
            << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n") << false << complete << 304
            << QByteArray();
        QTest::newRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nabcdef") << true << complete << 200
                                         << QByteArray("abcdef");
        QTest::newRow("chunked with extension and trailer")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\nab\r\n1\r\nc\r\n0\r\nT: 1\r\n\r\n")
            << false << complete << 200 << QByteArray("abc");
        QTest::newRow("chunked wins over a length")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n")
            << false << complete << 200 << QByteArray("a");
        QTest::newRow("informational head skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Length: 1\r\n\r\nx") << false
            << complete << 403 << QByteArray("x");
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << failed << 0 << QByteArray();
        QTest::newRow("status not a number")
            << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << failed << 0 << QByteArray();
        QTest::newRow("field without a name")
            << QByteArray("HTTP/1.1 200 OK\r\n: x\r\n\r\n") << false << failed << 200 << QByteArray();
        QTest::newRow("two different lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << false << failed
            << 200 << QByteArray();
        QTest::newRow("length past the body bound")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n") << false << failed << 200 << QByteArray();
        QTest::newRow("chunk past the body bound")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF\r\n") << false << failed
            << 200 << QByteArray();
        QTest::newRow("chunk-size line past its bound")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;") + QByteArray(1100, 'x') +
                   "\r\na\r\n0\r\n\r\n"
            << false << failed << 200 << QByteArray();
        QTest::newRow("chunk size not hex") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                            << false << failed << 200 << QByteArray();
        QTest::newRow("another transfer coding") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n")
                                                 << false << failed << 200 << QByteArray();
        QTest::newRow("head never ends") << QByteArray("HTTP/1.1 200 OK\r\n") +
                                                QByteArray("x-filler: ").append(QByteArray(20000, 'a'))
                                         << false << failed << 0 << QByteArray();
        QTest::newRow("trailers never end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n") +
                   QByteArray("t: 1\r\n").repeated(4000)
            << false << failed << 200 << QByteArray();
    }

    // Whole, and one byte at a time: the framing never depends on how the
    // bytes were split.
    void framings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        QFETCH(int, state);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        for (const bool bytewise : {false, true}) {
            Http1ResponseReader reader(65535);
            if (bytewise) {
                for (const char byte : bytes)
                    reader.feed(QByteArray(1, byte));
            } else {
                reader.feed(bytes);
            }
            if (closed)
                reader.finish();
            QCOMPARE(int(reader.state()), state);
            QCOMPARE(reader.status(), status);
            if (reader.state() != State::failed)
                QCOMPARE(reader.body(), body);
            else
                QVERIFY(!reader.error().isEmpty());
        }
    }

    // What the probes use: past the bound the body is read and dropped, not
    // failed, and the final head's fields are there to follow a redirect.
    void overflowDroppedKeepsTheStartAndTheFields()
    {
        const QByteArray filler(70000, 'z');
        const QByteArray chunked = "HTTP/1.1 302 Found\r\nLocation: /next\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                   QByteArray::number(filler.size(), 16) + "\r\n" + filler + "\r\n0\r\n\r\n";
        const QByteArray length =
            "HTTP/1.1 100 Continue\r\nLocation: /early\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /next\r\n"
            "Content-Length: 70000\r\n\r\n" +
            filler;
        for (const QByteArray &bytes : {chunked, length}) {
            Http1ResponseReader reader(4, Http1ResponseReader::Overflow::drop);
            reader.feed(bytes);
            QCOMPARE(reader.state(), State::complete);
            QCOMPARE(reader.body(), QByteArray("zzzz"));
            QCOMPARE(reader.field("location"), QByteArray("/next"));
            QCOMPARE(reader.field("content-type"), QByteArray());
        }
    }
};

QTEST_GUILESS_MAIN(TestHttp1Response)
#include "test_http1_response.moc"
