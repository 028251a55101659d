#pragma once

#include <QIcon>
#include <QString>

namespace halyard::host {

// How strongly the tray's shield is drawn for an engine state name: full for
// "on", dimmed while changing, faint otherwise.
qreal trayIconOpacity(const QString &state);

// The tray's shield for an engine state name: filled while protected,
// outlined otherwise, a warning shield for "error". Drawn in `color`, and
// marked as a mask so desktops that recolour symbolic tray icons can.
QIcon trayIconFor(const QString &state, const QColor &color);

} // namespace halyard::host
