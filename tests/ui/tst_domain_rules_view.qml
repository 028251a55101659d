import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The domain rules screen's content on its own. The stand-in holder keeps
// the list as the protection holder does: a pattern already there is not
// added again, and a removal takes the pattern out.
TestCase {
    id: testCase
    name: "DomainRulesView"
    when: windowShown
    visible: true
    width: 420
    height: 800

    Component {
        id: viewComponent
        DomainRulesView {
            id: rulesView
            width: 420
            height: 800
            onAddRequested: (pattern, action) => {
                if (!rulesView.rules.some(r => r.pattern === pattern))
                    rulesView.rules = rulesView.rules.concat([{pattern: pattern, action: action, source: "user"}])
            }
            onRemoveRequested: pattern => rulesView.rules = rulesView.rules.filter(r => r.pattern !== pattern)
        }
    }

    SignalSpy { id: addSpy; signalName: "addRequested" }

    function makeView(rules) {
        const view = createTemporaryObject(viewComponent, testCase, {rules: rules || []})
        verify(view)
        addSpy.target = view
        addSpy.clear()
        waitForRendering(view)
        return view
    }

    function input(view) {
        return H.findChild(view, "domainFieldInput")
    }

    function type(view, text) {
        const field = input(view)
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const ch of text)
            keyClick(ch)
    }

    function test_adds_in_lower_case_without_spaces_and_clears_the_field() {
        const view = makeView()
        verify(H.shown(H.findChild(view, "emptyHint"), view))
        type(view, "  Ads.Example.COM ")
        keyClick(Qt.Key_Return)
        compare(addSpy.count, 1)
        compare(addSpy.signalArguments[0][0], "ads.example.com")
        compare(addSpy.signalArguments[0][1], "block")
        compare(input(view).text, "")
        verify(!H.findChild(view, "emptyHint").visible)
        verify(H.findChild(view, "rule_ads.example.com"))
    }

    function test_refuses_what_is_no_domain_data() {
        return [{tag: "no dot", text: "localhost"}, {tag: "only spaces", text: "   "}, {tag: "empty", text: ""}]
    }
    function test_refuses_what_is_no_domain(data) {
        const view = makeView()
        type(view, data.text)
        mouseClick(H.findChild(view, "addRuleButton"))
        compare(addSpy.count, 0)
        compare(view.snackBar.message, qsTr("invalidDomain"))
        // The field keeps the text so it can be mended.
        compare(input(view).text, data.text)
    }

    function test_the_chosen_action_stays_for_the_next_rule() {
        const view = makeView()
        const allow = H.findChild(view, "segment_allow")
        mouseClick(allow)
        verify(allow.Accessible.checked)
        for (const name of ["a.example.com", "b.example.com"]) {
            type(view, name)
            keyClick(Qt.Key_Return)
        }
        compare(H.map(view.rules, r => r.action), ["allow", "allow"])
        // Back to block by keyboard.
        H.findChild(view, "segment_block").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(view.chosenAction, "block")
    }

    function test_a_known_pattern_clears_the_field_and_changes_nothing() {
        const view = makeView([{pattern: "ads.example.com", action: "allow", source: "user"}])
        type(view, "ads.example.com")
        keyClick(Qt.Key_Return)
        compare(addSpy.count, 1)
        compare(input(view).text, "")
        compare(view.rules.length, 1)
        compare(view.rules[0].action, "allow")
        compare(view.snackBar.message, "")
    }

    function test_deleting_the_last_rule_brings_back_the_hint() {
        const view = makeView([{pattern: "a.example.com", action: "block", source: "user"},
                               {pattern: "*.b.example.com", action: "allow", source: "user"}])
        verify(!H.findChild(view, "emptyHint").visible)
        mouseClick(H.findChild(H.findChild(view, "rule_a.example.com"), "deleteRule"))
        compare(view.rules.length, 1)
        const last = H.findChild(H.findChild(view, "rule_*.b.example.com"), "deleteRule")
        compare(last.accessibleName, qsTr("deleteRule").arg("*.b.example.com"))
        last.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(view.rules.length, 0)
        verify(!H.findChild(view, "rulesCard").visible)
        verify(H.shown(H.findChild(view, "emptyHint"), view))
    }
}
