import QtQuick
import QtTest
import Halyard

TestCase {
    id: testCase
    name: "SplashScreen"
    when: windowShown
    visible: true
    width: 272
    height: 428

    Component {
        id: splashComponent
        SplashScreen {
            width: 272
            height: 428
        }
    }

    function findChild(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function test_booting_shows_the_spinner_and_no_error() {
        const splash = createTemporaryObject(splashComponent, testCase)
        verify(splash)
        compare(splash.color, AppTheme.splashBackdrop)
        verify(findChild(splash, "splashSpinner").visible)
        verify(!findChild(splash, "splashError").visible)
    }

    function test_a_failed_boot_shows_its_error_in_red_without_a_spinner() {
        const splash = createTemporaryObject(splashComponent, testCase, {error: "profile catalogue is damaged"})
        const error = findChild(splash, "splashError")
        verify(error.visible)
        compare(error.text, "profile catalogue is damaged")
        compare(error.color, AppTheme.splashError)
        compare(error.width, splash.width - 64)
        verify(!findChild(splash, "splashSpinner").visible)
    }
}
