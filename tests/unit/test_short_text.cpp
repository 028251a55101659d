/*
 * Checks the exact lengths at which a text begins to be cut, once through a table of failure texts
 * and once by calling elided with its own limits and mark.
 */
#include "platform/short_text.h"

#include <QtTest>

using namespace halyard;

// The one rule for the text of a failed exchange, shared by resolver answers
// and probes: one line, at most 80 characters, "..." when cut.
class TestShortText : public QObject {
    Q_OBJECT

private slots:
    void shortErrorText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("80 kept") << QString(80, 'a') << QString(80, 'a');
        QTest::newRow("81 cut") << QString(81, 'a') << QString(77, 'a') + "...";
        QTest::newRow("500 cut") << QString(500, 'a') << QString(77, 'a') + "...";
        QTest::newRow("two lines") << "Connection refused\nby peer"
                                   << "Connection refused by peer";
        // The line feed takes part in the length: 40 + 1 + 40 is 81, one too many. The 77
        // characters kept are 40, the space and 36, and the dots bring the result to 80.
        QTest::newRow("line feeds count")
            << QString(40, 'a') + "\n" + QString(40, 'b') << QString(40, 'a') + " " + QString(36, 'b') + "...";
    }
    void shortErrorText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        QCOMPARE(halyard::shortErrorText(failure), expected);
    }

    void elidedKeepsWhatItIsTold()
    {
        // The limit of 60 is inclusive, and a longer text keeps 57 characters whatever the mark's
        // length, so 61 become 58 here.
        QCOMPARE(elided(QString(61, 'x'), 60, 57, u"…"), QString(57, 'x') + QStringLiteral("…"));
        QCOMPARE(elided(QString(60, 'x'), 60, 57, u"…"), QString(60, 'x'));
    }
};

QTEST_GUILESS_MAIN(TestShortText)
#include "test_short_text.moc"
