#include "ui/widgets/shield_orb_geometry.h"

#include <QtTest>

using namespace halyard;

class TestShieldOrbGeometry : public QObject {
    Q_OBJECT

    // Any colour: the orb takes its accent from the theme in QML.
    const QColor accent = QColor(Qt::darkCyan);

private slots:
    void arcStartsAtProgressTimesAFullTurnClockwise()
    {
        // 0 points right; a quarter turn clockwise on screen points down.
        QCOMPARE(orbGeometry({92, 92}, 0.0, accent, false, false).arc.startDegrees, 0.0);
        QCOMPARE(orbGeometry({92, 92}, 0.25, accent, false, false).arc.startDegrees, 90.0);
        QCOMPARE(orbGeometry({92, 92}, 0.25, accent, false, false).arc.radius, 0.84 * 46);
    }

    void pulsesAreHalfAPeriodApart()
    {
        const OrbGeometry g = orbGeometry({100, 100}, 0.75, accent, true, false);
        QVERIFY(g.pulses[0] && g.pulses[1]);
        QCOMPARE(g.pulses[0]->radius, 0.86 * 50);
        QCOMPARE(g.pulses[1]->radius, 0.62 * 50);
        QVERIFY(qAbs(g.pulses[0]->color.alphaF() - 0.0875) < 0.005);
        QVERIFY(qAbs(g.pulses[1]->color.alphaF() - 0.2625) < 0.005);
        QCOMPARE(g.pulses[0]->color.rgb(), accent.rgb());
    }

    void eachStateDrawsItsOwnWay_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("pulses");
        QTest::addColumn<double>("sweep");
        QTest::addColumn<double>("arcAlpha");
        QTest::addColumn<double>("ringAlpha");
        QTest::newRow("off") << int(EngineState::off) << false << 90.0 << 0.45 << 0.08;
        QTest::newRow("preparing") << int(EngineState::preparing) << true << 60.0 << 0.9 << 0.08;
        QTest::newRow("starting") << int(EngineState::starting) << true << 60.0 << 0.9 << 0.08;
        QTest::newRow("on") << int(EngineState::on) << true << 90.0 << 0.9 << 0.18;
        QTest::newRow("stopping") << int(EngineState::stopping) << true << 60.0 << 0.9 << 0.08;
        QTest::newRow("error") << int(EngineState::error) << false << 90.0 << 0.45 << 0.08;
    }

    void eachStateDrawsItsOwnWay()
    {
        QFETCH(int, state);
        QFETCH(bool, pulses);
        QFETCH(double, sweep);
        QFETCH(double, arcAlpha);
        QFETCH(double, ringAlpha);
        const auto s = EngineState(state);
        const OrbGeometry g = orbGeometry({92, 92}, 0.3, accent, s == EngineState::on, orbIsBusy(s));
        QCOMPARE(g.pulses[0].has_value(), pulses);
        QCOMPARE(g.arc.sweepDegrees, sweep);
        QVERIFY(qAbs(g.arc.color.alphaF() - arcAlpha) < 0.005);
        QVERIFY(qAbs(g.rings[2].color.alphaF() - ringAlpha) < 0.005);
        QCOMPARE(g.rings[2].radius, 0.82 * 46);
        QCOMPARE(g.glowRadius, 0.62 * 46);
    }
};

QTEST_GUILESS_MAIN(TestShieldOrbGeometry)
#include "test_shield_orb_geometry.moc"
