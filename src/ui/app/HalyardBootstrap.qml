import QtQuick
import Halyard

// Splash while the services boot, the splash with the error when boot failed,
// and the app once the services are ready. Rebuilding this view never starts
// a second boot: the controller keeps the one pending start-up.
FocusScope {
    id: bootstrap

    Component.onCompleted: Bootstrap.ensureStarted()

    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: Bootstrap.status === Bootstrap.Ready ? appComponent : splashComponent
    }

    Component {
        id: splashComponent
        SplashScreen {
            error: Bootstrap.status === Bootstrap.Failed ? Bootstrap.errorText : ""
        }
    }

    Component {
        id: appComponent
        HalyardApp { focus: true }
    }
}
