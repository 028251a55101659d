#pragma once

#include <QIcon>

namespace halyard::host {

// The tray's shield, drawn at the sizes trays ask for.
QIcon trayIconImage();

} // namespace halyard::host
