#include "scene_graph_choice.h"

#include "platform/log_categories.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

namespace halyard::host {
namespace {

// Mesa's reading of a boolean variable: anything it does not know is unset.
bool mesaTrue(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "yes" || v == "y";
}

bool softwareGallium(const QByteArray &driver)
{
    const QByteArray d = driver.trimmed().toLower();
    return d == "llvmpipe" || d == "softpipe" || d == "swr";
}

bool anyAccessible(const QDir &dir, const QString &pattern)
{
    const QStringList names = dir.entryList({pattern}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (::access(QFile::encodeName(dir.filePath(name)).constData(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

SceneGraphChoice chooseSceneGraph(const RenderFacts &facts)
{
    if (!facts.quickBackend.trimmed().isEmpty())
        return {SceneGraph::Default, false, "QT_QUICK_BACKEND is set"};
    if (mesaTrue(facts.alwaysSoftwareGl))
        return {SceneGraph::Software, true, "LIBGL_ALWAYS_SOFTWARE asks for software OpenGL"};
    if (softwareGallium(facts.galliumDriver))
        return {SceneGraph::Software, true, "GALLIUM_DRIVER names a software rasteriser"};
    if (!facts.gpuDeviceAccessible)
        return {SceneGraph::Software, true, "no GPU device this user may open: OpenGL would be llvmpipe"};
    return {SceneGraph::Default, false, "a GPU device is accessible"};
}

RenderFacts observeRenderFacts(const QDir &devices)
{
    RenderFacts facts;
    facts.quickBackend = qgetenv("QT_QUICK_BACKEND");
    facts.alwaysSoftwareGl = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    facts.galliumDriver = qgetenv("GALLIUM_DRIVER");
    // Mesa drivers render through a DRM render node; NVIDIA's own driver
    // through its /dev/nvidiaN even where nvidia-drm made no render node.
    facts.gpuDeviceAccessible =
        anyAccessible(QDir(devices.filePath(QStringLiteral("dri"))), QStringLiteral("renderD*")) ||
        anyAccessible(devices, QStringLiteral("nvidia[0-9]*"));
    return facts;
}

SceneGraphChoice applySceneGraphChoice()
{
    const SceneGraphChoice choice = chooseSceneGraph(observeRenderFacts());
    if (choice.apply && choice.graph == SceneGraph::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qCInfo(lcHost, "scene graph: %s (%s)", choice.graph == SceneGraph::Software ? "software" : "default",
           choice.reason);
    return choice;
}

} // namespace halyard::host
