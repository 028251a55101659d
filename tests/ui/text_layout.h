#pragma once

// Questions about the words a window shows: whether any was cut short.

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace halyard::test {

inline void collectCutTexts(const QQuickItem *item, QStringList &out)
{
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return;
    // Text and TextEdit say themselves when an elide or a line limit cut them.
    if (item->property("truncated").toBool())
        out << item->property("text").toString();
    for (const QQuickItem *child : item->childItems())
        collectCutTexts(child, out);
}

// Every shown text of the window that ends in an ellipsis or lost lines,
// overlays (dialogs, sheets) included.
inline QStringList cutTexts(QQuickWindow *window)
{
    QStringList cut;
    collectCutTexts(window->contentItem(), cut);
    return cut;
}

} // namespace halyard::test
