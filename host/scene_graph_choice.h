#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

namespace halyard::host {

// Which scene graph the panel draws with. Where the only OpenGL is Mesa's
// software rasteriser (llvmpipe: every VM without 3D, remote desktops, Xvfb)
// the GL path loads ~50 MiB of driver and LLVM and recomposites the whole
// window for every frame, while Qt Quick's software scene graph repaints
// only what changed. A real GPU keeps the GL path.
enum class SceneGraph { Default, Software };

// What the choice is made from, read without loading any GL into the
// process: the environment and the device nodes a GPU driver would open.
struct RenderFacts {
    QByteArray quickBackend;          // QT_QUICK_BACKEND
    QByteArray alwaysSoftwareGl;      // LIBGL_ALWAYS_SOFTWARE
    QByteArray galliumDriver;         // GALLIUM_DRIVER
    bool gpuDeviceAccessible = false; // a DRM render node or an NVIDIA device we may open
};

struct SceneGraphChoice {
    SceneGraph graph = SceneGraph::Default;
    // Whether Qt should be told; false when the user's QT_QUICK_BACKEND decides.
    bool apply = false;
    const char *reason = "";
};

SceneGraphChoice chooseSceneGraph(const RenderFacts &facts);

// The facts of this process and machine. `devices` is where the device nodes
// live; tests point it at a folder of their own.
RenderFacts observeRenderFacts(const QDir &devices = QDir(QStringLiteral("/dev")));

// Observes, chooses and tells Qt Quick, before the first window exists.
// Returns what it chose.
SceneGraphChoice applySceneGraphChoice();

} // namespace halyard::host
