#pragma once

// Reaching controls the way a screen reader does: through Qt's accessibility
// interfaces of the window, by role and name, and pressing them with the
// action the interface offers.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QList>
#include <QWindow>

namespace halyard::test {

// Call before the view is built: Qt Quick gives controls their accessible
// roles only while accessibility is active.
inline void activateAccessibility()
{
    QAccessible::setActive(true);
}

inline void collectAccessible(QAccessibleInterface *node, QList<QAccessibleInterface *> &out)
{
    if (!node || !node->isValid())
        return;
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), out);
}

inline QList<QAccessibleInterface *> accessibleTree(QWindow *window)
{
    QList<QAccessibleInterface *> all;
    collectAccessible(QAccessible::queryAccessibleInterface(window), all);
    return all;
}

// The visible node of that role and name, if there is exactly one.
inline QAccessibleInterface *findAccessible(QWindow *window, QAccessible::Role role, const QString &name)
{
    QAccessibleInterface *found = nullptr;
    for (QAccessibleInterface *node : accessibleTree(window)) {
        if (node->role() != role || node->text(QAccessible::Name) != name || node->state().invisible)
            continue;
        if (found)
            return nullptr;
        found = node;
    }
    return found;
}

inline QStringList accessibleNames(QWindow *window, QAccessible::Role role)
{
    QStringList names;
    for (QAccessibleInterface *node : accessibleTree(window))
        if (node->role() == role && !node->state().invisible)
            names << node->text(QAccessible::Name);
    return names;
}

// What a screen reader's "activate" does: the node's press action, when it has one.
inline bool pressAccessible(QAccessibleInterface *node)
{
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

} // namespace halyard::test
