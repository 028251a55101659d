#pragma once

#include <QString>

namespace halyard {

// Whether halyard-engine's unit is installed below `root`, where systemd
// looks for units a package ships or an administrator adds. A masked unit (a
// link to /dev/null) is no engine. The DNS helper checks the same places
// before it points the system at the engine.
bool filteringEngineInstalled(const QString &root = QStringLiteral("/"));

} // namespace halyard
