#pragma once

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QtTest>

namespace halyard::test {

// Renders what the window shows to <build>/screenshots/<name>.png, so a
// reviewer can look at what a user sees. Returns the image for assertions.
inline QImage saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QImage image = window->grabWindow();
    const QString dir = qEnvironmentVariable("HALYARD_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    return image;
}

} // namespace halyard::test
