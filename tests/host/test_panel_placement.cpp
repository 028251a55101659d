/*
 * Runs placePanel over a table of screens and tray items, with the panel fixed at 272 by 428, and
 * compares the returned top-left corner exactly.
 */
#include "panel_placement.h"

#include <QtTest>

using halyard::host::placePanel;

class TestPanelPlacement : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("item");
        QTest::addColumn<QPoint>("expected");
        const QRect topBar(0, 24, 1280, 776);   // a panel at the top
        const QRect bottomBar(0, 0, 1280, 760); // a panel at the bottom
        // The panel is centred on the item: 600 + 12 - 136 = 476. Its top sits 6 below the top of
        // the available area: 24 + 6 = 30.
        QTest::newRow("centred under the item") << topBar << QRect(600, 0, 24, 24) << QPoint(476, 30);
        QTest::newRow("clamped 8 from the right") << topBar << QRect(1256, 0, 24, 24) << QPoint(1000, 30);
        QTest::newRow("clamped 8 from the left") << topBar << QRect(0, 0, 24, 24) << QPoint(8, 30);
        QTest::newRow("above a bottom tray") << bottomBar << QRect(1200, 770, 24, 24) << QPoint(1000, 326);
        // Coordinates span both screens: this one ends at x 3200, so x is 3200 - 8 - 272 = 2920,
        // and y is 1050 - 6 - 428 = 616.
        QTest::newRow("second screen") << QRect(1280, 0, 1920, 1050) << QRect(3100, 1060, 22, 22) << QPoint(2920, 616);
        QTest::newRow("no item geometry: centred") << topBar << QRect() << QPoint(504, 198);
        // Smaller than the panel: the right and the far-edge margins are applied last.
        QTest::newRow("screen smaller than the panel")
            << QRect(0, 24, 300, 420) << QRect(150, 0, 20, 20) << QPoint(20, 8);
    }

    void placement()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, item);
        QFETCH(QPoint, expected);
        QCOMPARE(placePanel(available, item, QSize(272, 428)), expected);
    }
};

QTEST_GUILESS_MAIN(TestPanelPlacement)
#include "test_panel_placement.moc"
