#pragma once

// The booted app's page stack as tests drive it: which route shows, how deep
// it is, and pushing a screen's view with stand-in values as a real page.

#include "booted_panel.h"

#include <QQmlContext>
#include <QQmlExpression>

namespace halyard::test {

using Panel = BootedPanel;

inline QObject *routeStack(Panel &panel)
{
    return panel.view->rootObject()->findChild<QObject *>(QStringLiteral("routeStack"));
}

inline QString currentRoute(Panel &panel)
{
    QObject *stack = routeStack(panel);
    return stack ? stack->property("currentRoute").toString() : QString();
}

inline int depth(Panel &panel)
{
    QObject *stack = routeStack(panel);
    return stack ? stack->property("depth").toInt() : -1;
}

// The stack has `pages` pages and no transition is running.
inline bool settled(Panel &panel, int pages)
{
    return QTest::qWaitFor([&] { return depth(panel) == pages && !routeStack(panel)->property("busy").toBool(); },
                           5000);
}

// Pushes a screen's view with stand-in values, as a page of the real stack,
// so it is drawn in the app's theme, language and direction.
inline bool pushView(Panel &panel, const QString &file, const QString &values)
{
    QObject *stack = routeStack(panel);
    QQmlExpression push(
        qmlContext(stack), stack,
        QStringLiteral("push(Qt.resolvedUrl(\"qrc:/qt/qml/Halyard/%1\"), %2, StackView.Immediate)").arg(file, values));
    const QVariant pushed = push.evaluate();
    if (push.hasError())
        qWarning() << push.error();
    return !push.hasError() && pushed.value<QObject *>() != nullptr;
}

inline void popAll(Panel &panel)
{
    QObject *stack = routeStack(panel);
    QQmlExpression pop(qmlContext(stack), stack, QStringLiteral("pop(null, StackView.Immediate)"));
    pop.evaluate();
    QVERIFY(!pop.hasError());
    QTRY_COMPARE(depth(panel), 1);
}

} // namespace halyard::test
