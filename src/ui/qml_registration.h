#pragma once

namespace halyard {

// Offers the app's C++ objects to QML under the "Halyard" module. Each
// singleton is looked up through the engine it is asked for, so the state
// holders come from that engine's provider scope, created lazily on first read.
void registerQmlTypes();

} // namespace halyard
