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
        id: spinner
        Spinner {}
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
    Component {
        id: choiceSet
        Column {
            width: 300
            property alias first: firstChoice
            property alias last: lastChoice
            property alias after: afterSet
            ChoiceRow { id: firstChoice; objectName: "first"; width: 300; title: "One" }
            ChoiceRow { objectName: "second"; width: 300; title: "Two"; selected: true }
            ChoiceRow { id: lastChoice; objectName: "third"; width: 300; title: "Three" }
            ActionButton { id: afterSet; objectName: "after"; width: 300; label: "Go" }
        }
    }
    SignalSpy { id: spy }

    // Up and Down move between a set's choices without choosing; past the
    // set's ends they are left to whatever holds it.
    function test_the_arrows_move_within_a_set_of_choices() {
        const set = createTemporaryObject(choiceSet, testCase)
        waitForRendering(set)
        spy.clear(); spy.target = set.first; spy.signalName = "clicked"
        set.first.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Down)
        compare(testCase.Window.activeFocusItem.objectName, "second")
        keyClick(Qt.Key_Down)
        compare(testCase.Window.activeFocusItem.objectName, "third")
        keyClick(Qt.Key_Down)
        compare(testCase.Window.activeFocusItem.objectName, "third")
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(testCase.Window.activeFocusItem.objectName, "first")
        keyClick(Qt.Key_Up)
        compare(testCase.Window.activeFocusItem.objectName, "first")
        compare(spy.count, 0)
    }

    function cleanup() {
        AppTheme.mode = "system"
    }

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

    function test_the_spinner_turns_only_while_shown_and_motion_is_welcome() {
        const s = createTemporaryObject(spinner, testCase, {reducedMotion: false})
        verify(s.turning)
        s.reducedMotion = true
        verify(!s.turning)
        s.reducedMotion = false
        verify(s.turning)
        s.visible = false
        verify(!s.turning)
    }

    // Which the bar draws with: the blur on a GPU's scene graph, the solid
    // tint where shader effects are not drawn.
    function test_the_bar_glass_suits_the_scene_graph() {
        const stack = createTemporaryObject(stackComponent, testCase)
        const first = stack.push(page, {}, StackView.Immediate)
        const software = first.bar.GraphicsInfo.api === GraphicsInfo.Software
        compare(first.bar.blurs, !software)
        compare(findChild(first.bar, "appBarSolidGlass").visible, software)
    }

    function test_pill_wears_its_tone_in_the_active_theme_data() {
        const roles = {good: "statusGood", warning: "statusWarning", error: "statusError", accent: "accent"}
        const rows = []
        for (const theme of ["dark", "light"])
            for (const tone in roles)
                rows.push({tag: tone + " " + theme, tone: tone, theme: theme, role: roles[tone]})
        return rows
    }

    function test_pill_wears_its_tone_in_the_active_theme(data) {
        AppTheme.mode = data.theme
        const p = createTemporaryObject(pill, testCase, {tone: data.tone})
        tryCompare(p, "toneColor", AppTheme[data.theme][data.role], 1000)
        compare(findChild(p, "pillLabel").color, p.toneColor)
        compare(p.border.color.r, p.toneColor.r)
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
        tryCompare(AppTheme, "textDimmed", AppTheme.light.textDimmed, 1000)
        AppTheme.mode = "dark"
        tryCompare(AppTheme, "textDimmed", AppTheme.dark.textDimmed, 1000)
        verify(!Qt.colorEqual(AppTheme.light.textDimmed, AppTheme.dark.textDimmed))
    }
}
