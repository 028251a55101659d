#pragma once

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QtTest>

namespace halyard::test {

// Whether a property driven by a Behavior has arrived where the Behavior
// takes it. An animation's last step computes the end value, which may miss
// it by a rounding error.
inline bool arrived(const QVariant &value, const QVariant &target)
{
    if (value.metaType() == QMetaType::fromType<QColor>() && target.metaType() == QMetaType::fromType<QColor>()) {
        const QColor a = value.value<QColor>();
        const QColor b = target.value<QColor>();
        return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1 &&
               qAbs(a.alpha() - b.alpha()) <= 1;
    }
    bool numbers = false;
    const double a = value.toDouble(&numbers);
    bool targetNumber = false;
    const double b = target.toDouble(&targetNumber);
    if (numbers && targetNumber)
        return qAbs(a - b) <= 1e-6 * std::max(1.0, qAbs(b));
    return value == target;
}

// Whether every Behavior under `root` has brought its property to its end
// value. Endless animations are no Behaviors and hold nothing up.
inline bool behavioursSettled(const QObject *root)
{
    if (!root)
        return true;
    const auto objects = root->findChildren<QObject *>();
    for (const QObject *object : objects) {
        if (!object->inherits("QQuickBehavior"))
            continue;
        const QVariant target = object->property("targetValue");
        const QQmlProperty property = object->property("targetProperty").value<QQmlProperty>();
        if (target.isValid() && property.isValid() && !arrived(property.read(), target))
            return false;
    }
    return true;
}

// Waits (bounded) until the window's Behaviors have reached their end
// values, so that a picture shows a state and not a blend of two.
inline bool waitForBehaviours(QQuickWindow *window, int ms = 5000)
{
    return QTest::qWaitFor([window] { return behavioursSettled(window); }, ms);
}

// Renders what the window shows, once its Behaviors have settled, to
// <build>/screenshots/<name>.png, so a reviewer can look at what a user
// sees. Returns the image for assertions.
inline QImage saveScreenshot(QQuickWindow *window, const QString &name)
{
    if (!waitForBehaviours(window))
        qWarning("%s: the window's animations did not settle", qPrintable(name));
    const QImage image = window->grabWindow();
    const QString dir = qEnvironmentVariable("HALYARD_SCREENSHOT_DIR", QDir::tempPath());
    // A name may hold a folder of its own ("render/...").
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!image.save(file))
        qWarning("%s: the picture could not be saved", qPrintable(file));
    return image;
}

} // namespace halyard::test
