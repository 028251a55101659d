// The choice of scene graph: the user's QT_QUICK_BACKEND wins; software
// OpenGL asked for by Mesa's variables, or no GPU device to open, picks Qt
// Quick's software scene graph; a GPU keeps the default.

#include "scene_graph_choice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace halyard::host;

// Lets the enum be a column of the decision table, which stores its values through Qt's metatype
// system.
Q_DECLARE_METATYPE(halyard::host::SceneGraph)

class TestSceneGraphChoice : public QObject {
    Q_OBJECT

    static bool touch(const QString &path, QFileDevice::Permissions permissions)
    {
        // Creates an ordinary file and reports whether both steps worked. The tests expect such
        // files to pass for device nodes, so detection has to rest on names and access rights; a
        // check for a real character device would fail here.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.setPermissions(permissions);
    }

private slots:
    void decision_data()
    {
        // The first four columns are the inputs, in the order chooseSceneGraph() takes them; the
        // last two are the expected answer. In this table apply is true exactly where the graph is
        // Software.
        QTest::addColumn<QByteArray>("quickBackend");
        QTest::addColumn<QByteArray>("alwaysSoftware");
        QTest::addColumn<QByteArray>("gallium");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<SceneGraph>("graph");
        QTest::addColumn<bool>("apply");

        const auto soft = SceneGraph::Software;
        const auto def = SceneGraph::Default;
        QTest::newRow("a GPU and nothing asked: as Qt likes")
            << QByteArray() << QByteArray() << QByteArray() << true << def << false;
        QTest::newRow("no GPU device: software")
            << QByteArray() << QByteArray() << QByteArray() << false << soft << true;
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=1 beside a GPU")
            << QByteArray() << QByteArray("1") << QByteArray() << true << soft << true;
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=true")
            << QByteArray() << QByteArray("true") << QByteArray() << true << soft << true;
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=0 is no request")
            << QByteArray() << QByteArray("0") << QByteArray() << true << def << false;
        // QByteArray("") is empty but not null, unlike the QByteArray() of an unset variable. Both
        // have to mean that nothing was asked.
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE empty is no request")
            << QByteArray() << QByteArray("") << QByteArray() << true << def << false;
        QTest::newRow("GALLIUM_DRIVER=llvmpipe")
            << QByteArray() << QByteArray() << QByteArray("llvmpipe") << true << soft << true;
        QTest::newRow("GALLIUM_DRIVER=softpipe")
            << QByteArray() << QByteArray() << QByteArray("softpipe") << true << soft << true;
        // Zink runs OpenGL on top of Vulkan, so the variable being set is not enough: the driver's
        // name decides.
        QTest::newRow("GALLIUM_DRIVER=zink is hardware")
            << QByteArray() << QByteArray() << QByteArray("zink") << true << def << false;
        // The user's word: Qt reads it itself, we neither override nor repeat it.
        QTest::newRow("QT_QUICK_BACKEND=rhi without a GPU")
            << QByteArray("rhi") << QByteArray() << QByteArray() << false << def << false;
        QTest::newRow("QT_QUICK_BACKEND=software with a GPU")
            << QByteArray("software") << QByteArray() << QByteArray() << true << def << false;
        QTest::newRow("QT_QUICK_BACKEND beats LIBGL_ALWAYS_SOFTWARE")
            << QByteArray("rhi") << QByteArray("1") << QByteArray() << true << def << false;
        // With an empty value the user has said nothing, so the missing GPU decides as usual and
        // software is applied.
        QTest::newRow("QT_QUICK_BACKEND empty is unset")
            << QByteArray("") << QByteArray() << QByteArray() << false << soft << true;
    }

    void decision()
    {
        QFETCH(QByteArray, quickBackend);
        QFETCH(QByteArray, alwaysSoftware);
        QFETCH(QByteArray, gallium);
        QFETCH(bool, gpu);
        QFETCH(SceneGraph, graph);
        QFETCH(bool, apply);
        const SceneGraphChoice choice = chooseSceneGraph({quickBackend, alwaysSoftware, gallium, gpu});
        QCOMPARE(choice.graph, graph);
        QCOMPARE(choice.apply, apply);
        // Each outcome has to explain itself, the default included. qstrlen() gives 0 for a null
        // pointer, so a missing reason fails the check instead of crashing.
        QVERIFY(qstrlen(choice.reason) > 0);
    }

    // The device nodes a GPU driver opens, in a folder laid out like /dev.
    void gpuDevices()
    {
        // The steps build on one another in a single folder, so their order matters. It starts
        // with an empty dri folder, which must not count as a GPU.
        QTemporaryDir dev;
        QVERIFY(QDir(dev.path()).mkdir(QStringLiteral("dri")));
        const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(!observeRenderFacts(QDir(dev.path())).gpuDeviceAccessible);

        // A display-only card node (bochs, qxl, cirrus in a VM) renders nothing.
        QVERIFY(touch(dev.filePath(QStringLiteral("dri/card0")), rw));
        QVERIFY(!observeRenderFacts(QDir(dev.path())).gpuDeviceAccessible);

        // The render node is added beside card0, so the answer turning true is owed to this file
        // alone.
        QVERIFY(touch(dev.filePath(QStringLiteral("dri/renderD128")), rw));
        QVERIFY(observeRenderFacts(QDir(dev.path())).gpuDeviceAccessible);

        // Root may open a file whatever its mode, so taking the permissions away would prove
        // nothing there and the step is left out.
        if (::geteuid() != 0) {
            // A render node the user is not allowed to open (not in the render group).
            QVERIFY(QFile::setPermissions(dev.filePath(QStringLiteral("dri/renderD128")), {}));
            QVERIFY(!observeRenderFacts(QDir(dev.path())).gpuDeviceAccessible);
        }
        // Clears the render node away so that the next answers depend on the NVIDIA nodes only.
        // Under root it would still be accessible and make the check on nvidiactl fail.
        QVERIFY(QFile::remove(dev.filePath(QStringLiteral("dri/renderD128"))));

        // NVIDIA's driver without nvidia-drm: nvidiactl alone is no GPU.
        QVERIFY(touch(dev.filePath(QStringLiteral("nvidiactl")), rw));
        QVERIFY(!observeRenderFacts(QDir(dev.path())).gpuDeviceAccessible);
        // nvidia0 is the node of an actual card; together with the control node from the step
        // before it counts as a GPU.
        QVERIFY(touch(dev.filePath(QStringLiteral("nvidia0")), rw));
        QVERIFY(observeRenderFacts(QDir(dev.path())).gpuDeviceAccessible);
    }

    void environment()
    {
        // qputenv() changes the whole process and the values stay set. The tests above check no
        // environment facts, but one added after this would see these three.
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        qputenv("GALLIUM_DRIVER", "llvmpipe");
        // The variables are expected back unchanged, with their meaning left to
        // chooseSceneGraph(). A folder that does not exist must simply read as no GPU.
        const RenderFacts facts = observeRenderFacts(QDir(QStringLiteral("/nonexistent")));
        QCOMPARE(facts.quickBackend, QByteArray("software"));
        QCOMPARE(facts.alwaysSoftwareGl, QByteArray("1"));
        QCOMPARE(facts.galliumDriver, QByteArray("llvmpipe"));
        QVERIFY(!facts.gpuDeviceAccessible);
    }
};

// Only the choice is tested and no scene is drawn, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestSceneGraphChoice)
#include "test_scene_graph_choice.moc"
