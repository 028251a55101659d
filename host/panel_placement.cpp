#include "panel_placement.h"

#include <algorithm>

namespace halyard::host {

QPoint placePanel(const QRect &available, const QRect &item, const QSize &panel)
{
    constexpr int kSide = 8;
    constexpr int kTrayEdge = 6;
    constexpr int kFarEdge = 8;
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();

    if (!item.isValid() || item.width() <= 0)
        return {available.x() + (available.width() - panel.width()) / 2,
                available.y() + (available.height() - panel.height()) / 2};

    const int itemMidX = item.x() + item.width() / 2;
    const int itemMidY = item.y() + item.height() / 2;
    int x = itemMidX - panel.width() / 2;
    x = std::max(x, available.x() + kSide);
    x = std::min(x, right - panel.width() - kSide);

    // Linux panels sit at the top or the bottom; open away from the tray.
    const bool trayAtTop = itemMidY < available.y() + available.height() / 2;
    int y = trayAtTop ? available.y() + kTrayEdge : bottom - panel.height() - kTrayEdge;
    y = trayAtTop ? std::min(y, bottom - panel.height() - kFarEdge) : std::max(y, available.y() + kFarEdge);
    return {x, y};
}

} // namespace halyard::host
