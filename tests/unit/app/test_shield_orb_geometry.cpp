/*
 * Checks the numbers orbGeometry returns for an orb of 92 by 92. The engine state reaches it as
 * two flags, being on and orbIsBusy, so the six states share three looks: idle, busy and on.
 */
#include "ui/widgets/shield_orb_geometry.h"

#include <QtTest>

using namespace halyard;

class TestShieldOrbGeometry : public QObject {
    Q_OBJECT

    // Any colour: the orb takes its accent from the theme in QML.
    const QColor accent = QColor(Qt::darkCyan);

private slots:
    void theArcStaysInsideTheOrbWhereverItTurns()
    {
        // Drawn once and turned as a whole: inside the inscribed circle no turn clips it.
        const OrbGeometry g = orbGeometry({92, 92}, accent, false, false);
        // Half of 92 is 46, so the radius is 38.64. Half the stroke lies outside that radius and
        // has to fit before the edge at g.r.
        QCOMPARE(g.arc.radius, 0.84 * 46);
        QVERIFY(g.arc.radius + g.arc.strokeWidth / 2 < g.r);
        QCOMPARE(g.center, QPointF(46, 46));
    }

    void eachStateDrawsItsOwnWay_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("sweep");
        QTest::addColumn<double>("arcAlpha");
        QTest::addColumn<double>("ringAlpha");
        QTest::newRow("off") << int(EngineState::off) << 90.0 << 0.45 << 0.08;
        QTest::newRow("preparing") << int(EngineState::preparing) << 60.0 << 0.9 << 0.08;
        QTest::newRow("starting") << int(EngineState::starting) << 60.0 << 0.9 << 0.08;
        QTest::newRow("on") << int(EngineState::on) << 90.0 << 0.9 << 0.18;
        QTest::newRow("stopping") << int(EngineState::stopping) << 60.0 << 0.9 << 0.08;
        QTest::newRow("error") << int(EngineState::error) << 90.0 << 0.45 << 0.08;
    }

    void eachStateDrawsItsOwnWay()
    {
        QFETCH(int, state);
        QFETCH(double, sweep);
        QFETCH(double, arcAlpha);
        QFETCH(double, ringAlpha);
        const auto s = EngineState(state);
        const OrbGeometry g = orbGeometry({92, 92}, accent, s == EngineState::on, orbIsBusy(s));
        QCOMPARE(g.arc.sweepDegrees, sweep);
        // QColor keeps alpha as an integer, so 0.45 does not come back exactly and needs a
        // tolerance.
        QVERIFY(qAbs(g.arc.color.alphaF() - arcAlpha) < 0.005);
        QVERIFY(qAbs(g.rings[2].color.alphaF() - ringAlpha) < 0.005);
        // The ring and glow sizes are the same for all six rows; state changes opacity and sweep.
        QCOMPARE(g.rings[2].radius, 0.82 * 46);
        QCOMPARE(g.glowRadius, 0.62 * 46);
    }
};

QTEST_GUILESS_MAIN(TestShieldOrbGeometry)
#include "test_shield_orb_geometry.moc"
