import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/about": the about view bound to the engine and the build's facts.
AboutView {
    id: screen

    routeName: "/about"
    readonly property EngineProvider engine: EngineProvider

    versionWithBuild: AppInfo.versionWithBuild
    makerName: AppInfo.makerName
    hasNativeEngine: engine.hasNativeEngine

    onRouteRequested: name => {
        if (Routes.has(name) && screen.StackView.view)
            screen.StackView.view.push(Routes.build(name), {routeName: name})
    }
}
