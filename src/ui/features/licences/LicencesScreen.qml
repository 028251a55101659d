import QtQuick
import Halyard

// The screen at "/licences": the licences view bound to the catalogue holder.
LicencesView {
    routeName: "/licences"
    readonly property LicencesProvider catalogue: LicencesProvider

    licences: catalogue.licences
}
