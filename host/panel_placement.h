#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace halyard::host {

// Where the panel goes: centred under (or above) the tray item on the screen
// that shows it, never closer than 8 to the available area's left and right
// edges, 6 from the edge where the tray sits and 8 from the opposite one.
// Without a known item the panel is centred on the available area.
QPoint placePanel(const QRect &available, const QRect &item, const QSize &panel);

} // namespace halyard::host
