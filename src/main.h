#pragma once

namespace halyard {

class UiEngine;

// The app library's entry point, run inside the host's UI engine: prepares the
// localisation layer, offers the app's types to QML and sets up the bootstrap
// whose view shows the splash while the service container boots.
void halyardMain(UiEngine &engine);

} // namespace halyard
