.pragma library

// Finds an item by object name anywhere below `item`, through every child.
function findChild(item, name) {
    if (!item)
        return null
    if (item.objectName === name)
        return item
    const kids = item.children || []
    for (let i = 0; i < kids.length; ++i) {
        const found = findChild(kids[i], name)
        if (found)
            return found
    }
    return null
}

// Whether the item and every parent up to `root` is visible.
function shown(item, root) {
    for (let it = item; it && it !== root; it = it.parent)
        if (!it.visible)
            return false
    return item !== null
}

// Array.map for lists the linter cannot type (QML list literals).
function map(list, fn) {
    return Array.prototype.map.call(list, fn)
}
