// With the desktop asking for reduced motion (the settings portal's
// enable-animations, on a private session bus), the shown home panel draws
// no frames at all while it is idle; when animations are welcome again the
// orb turns and frames come, and asking again stills it. Run on the scene
// graph the test process is given (the default one, and the software one
// through QT_QUICK_BACKEND), since each paces its frames its own way.

#include "booted_panel.h"
#include "fake_portal.h"

#include <QGuiApplication>
#include <QSGRendererInterface>

#include <atomic>

using namespace halyard;
using halyard::test::FakePortal;

class TestReducedMotion : public QObject {
    Q_OBJECT

    FakePortal m_portal;

public:
    QString busAddress;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_portal.start(busAddress, &error), qPrintable(error));
    }

    void anIdlePanelDrawsNothingWhenMotionIsReduced()
    {
        QVERIFY(m_portal.answerRead(1, false));
        test::BootedPanel panel(QStringLiteral("system"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        qInfo("scene graph: %s",
              window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "default");
        QQuickItem *orb = panel.item(QStringLiteral("shieldOrb"));
        QVERIFY(orb);
        QTRY_VERIFY(!orb->property("turning").toBool());

        // frameSwapped comes from the render thread where there is one.
        std::atomic<int> frames = 0;
        connect(
            window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
        // Whatever start-up still draws (the theme's fade, the first frames) ends first.
        QVERIFY(test::waitForBehaviours(window));
        QTest::qWait(500);
        frames = 0;
        QTest::qWait(3000);
        QCOMPARE(frames.load(), 0);

        // Animations welcome: the arc turns, and that takes frames.
        QVERIFY(m_portal.announceAnimations(true));
        QTRY_VERIFY(orb->property("turning").toBool());
        frames = 0;
        QTRY_VERIFY(frames.load() > 5);

        // Reduced again: still, and silent once the last step is drawn.
        QVERIFY(m_portal.announceAnimations(false));
        QTRY_VERIFY(!orb->property("turning").toBool());
        QTest::qWait(500);
        frames = 0;
        QTest::qWait(3000);
        QCOMPARE(frames.load(), 0);
    }
};

int main(int argc, char **argv)
{
    return halyard::test::runOnPrivateBus<TestReducedMotion>(argc, argv);
}
#include "test_reduced_motion.moc"
