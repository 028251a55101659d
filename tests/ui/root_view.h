#pragma once

// The app library's root view as the UI tests show it: the panel's size, in
// the real renderer, and the questions every such test asks of it.

#include "ui/ui_engine.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace halyard::test {

// The root view of `engine`, shown at the panel's size.
inline std::unique_ptr<QQuickView> showRootView(UiEngine &engine)
{
    auto view = std::make_unique<QQuickView>(&engine.qmlEngine(), nullptr);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(272, 428);
    view->setSource(UiEngine::rootUrl());
    view->show();
    return view;
}

// The object name of what has keyboard focus; empty for nothing.
inline QString activeFocusName(const QQuickWindow *window)
{
    const QQuickItem *item = window->activeFocusItem();
    return item ? item->objectName() : QString();
}

// The theme fades in from the look the view started with: true once the
// backdrop at the bottom-left corner has reached `backdrop` (within 5 s).
inline bool waitForBackdrop(QQuickWindow *window, const QColor &backdrop)
{
    return QTest::qWaitFor([&] { return QColor(window->grabWindow().pixel(2, window->height() - 3)) == backdrop; },
                           5000);
}

} // namespace halyard::test
