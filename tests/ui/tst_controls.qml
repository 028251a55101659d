import QtQuick
import QtQuick.Controls
import QtTest
import Halyard

TestCase {
    id: testCase
    name: "SharedControls"
    when: windowShown
    visible: true
    width: 320
    height: 480

    Component {
        id: pressable
        PressableScale {
            width: 100
            height: 40
            Rectangle { anchors.fill: parent; color: "gray" }
        }
    }
    Component {
        id: button
        ActionButton { width: 200; label: "Go" }
    }
    Component {
        id: pill
        StatusPill { label: "ok" }
    }
    Component {
        id: stackComponent
        StackView { anchors.fill: parent }
    }
    Component {
        id: page
        Item {
            property alias bar: theBar
            FrostedGlassAppBar { id: theBar; title: "Page"; stack: parent.StackView.view }
        }
    }
    SignalSpy { id: spy }

    function test_pressable_without_an_action_neither_scales_nor_taps() {
        const p = createTemporaryObject(pressable, testCase, {hasAction: false})
        spy.clear(); spy.target = p; spy.signalName = "tapped"
        mousePress(p)
        wait(150)
        compare(p.children[0].scale, 1.0)
        mouseRelease(p)
        compare(spy.count, 0)
    }

    function test_pressable_with_an_action_shrinks_then_taps() {
        const p = createTemporaryObject(pressable, testCase, {targetScale: 0.96})
        spy.clear(); spy.target = p; spy.signalName = "tapped"
        mousePress(p)
        tryCompare(p.children[0], "scale", 0.96, 1000)
        mouseRelease(p)
        compare(spy.count, 1)
        tryCompare(p.children[0], "scale", 1.0, 1000)
    }

    function test_a_loading_button_ignores_presses_and_shows_its_spinner() {
        const b = createTemporaryObject(button, testCase, {loading: true})
        spy.clear(); spy.target = b; spy.signalName = "pressedAction"
        mouseClick(b)
        compare(spy.count, 0)
        b.loading = false
        mouseClick(b)
        compare(spy.count, 1)
        verify(b.implicitHeight >= 52)
    }

    function test_pill_swaps_dark_status_colours_in_the_light_theme() {
        const p = createTemporaryObject(pill, testCase, {pillColor: "#FF00F5A0"})
        AppTheme.mode = "light"
        compare(p.effectiveColor, Qt.color("#FF059669"))
        p.pillColor = "#FFFFB23F"
        compare(p.effectiveColor, Qt.color("#FFD97706"))
        p.pillColor = "#FF123456"
        compare(p.effectiveColor, Qt.color("#FF123456"))
        AppTheme.mode = "dark"
        p.pillColor = "#FF00F5A0"
        compare(p.effectiveColor, Qt.color("#FF00F5A0"))
        AppTheme.mode = "system"
    }

    function test_the_bar_shows_back_only_when_the_stack_can_go_back() {
        const stack = createTemporaryObject(stackComponent, testCase)
        const first = stack.push(page, {}, StackView.Immediate)
        verify(!first.bar.canGoBack)
        const second = stack.push(page, {}, StackView.Immediate)
        verify(second.bar.canGoBack)
        compare(stack.depth, 2)
        const back = findChild(second.bar, "appBarBack")
        verify(back.visible)
        mouseClick(back)
        tryCompare(stack, "depth", 1)
    }

    function test_text_styles_all_use_inter() {
        for (const slot in AppTheme.textStyles)
            verify(AppTheme.textStyles[slot].size > 0, slot)
        compare(AppTheme.fontFamily, "Inter")
        AppTheme.mode = "light"
        compare(AppTheme.isLight, true)
        tryCompare(AppTheme, "textDimmed", Qt.color("#FF767C86"), 1000)
        AppTheme.mode = "dark"
        tryCompare(AppTheme, "textDimmed", Qt.color("#FF808080"), 1000)
        AppTheme.mode = "system"
    }
}
