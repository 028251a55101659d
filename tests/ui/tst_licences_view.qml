import QtQuick
import QtQuick.Controls
import QtTest
import Halyard
import "screen_helpers.js" as H

// The open-source licences screen's content on its own, in a stack as the
// app has it, handed stand-in entries with the fields of the holder's records.
TestCase {
    id: testCase
    name: "LicencesView"
    when: windowShown
    visible: true
    width: 272
    height: 600

    // Wrapped at 72 columns as the shipped texts are, long enough to scroll.
    readonly property string longText: {
        let text = "Qt 6\nCopyright (C) The Qt Company Ltd.\n\n"
        for (let i = 0; i < 40; ++i)
            text += "Section " + i + " of a licence text that is wrapped for a terminal of\n"
                  + "seventy-two columns, as the texts on this machine all are.\n\n"
        return text
    }
    readonly property var entries: [
        {id: "qt6", name: "Qt 6", kind: "library", licenceName: "GNU LGPL 3.0", homepage: "https://www.qt.io",
         text: longText},
        {id: "nghttp2", name: "nghttp2", kind: "library", licenceName: "MIT License",
         homepage: "https://nghttp2.org", text: "nghttp2\nCopyright (c) 2012 Tatsuhiro Tsujikawa\n"},
        {id: "inter", name: "Inter", kind: "font", licenceName: "SIL Open Font License 1.1",
         homepage: "https://rsms.me/inter/", text: "Inter\nCopyright (c) 2016 The Inter Project Authors\n"}
    ]

    Component {
        id: stackComponent
        StackView {
            width: 272
            height: 600
            property bool rightToLeft: false
            LayoutMirroring.enabled: rightToLeft
            LayoutMirroring.childrenInherit: true
        }
    }
    Component {
        id: viewComponent
        LicencesView {}
    }
    Component {
        id: textComponent
        LicenceTextView { width: 272; height: 600 }
    }

    function makeStack(rightToLeft) {
        const stack = createTemporaryObject(stackComponent, testCase, {rightToLeft: rightToLeft === true})
        verify(stack)
        stack.push(viewComponent, {licences: entries, routeName: "/licences"}, StackView.Immediate)
        waitForRendering(stack)
        return stack
    }

    function test_rows_show_name_and_licence_by_kind() {
        const stack = makeStack()
        const view = stack.currentItem
        compare(view.title, Localizer.text("openSourceLicenses"))
        const libraries = H.findChild(view, "librariesCard")
        const fonts = H.findChild(view, "fontsCard")
        for (const entry of entries) {
            const card = entry.kind === "library" ? libraries : fonts
            const other = entry.kind === "library" ? fonts : libraries
            const row = H.findChild(card, "licence_" + entry.id)
            verify(row, entry.id)
            verify(!H.findChild(other, "licence_" + entry.id), entry.id + " shows once, under its kind")
            compare(H.findChild(row, "licenceName").text, entry.name)
            compare(H.findChild(row, "licenceLicence").text, entry.licenceName)
            compare(row.accessibleName, entry.name + ", " + entry.licenceName)
            compare(row.Accessible.role, Accessible.Button)
        }
        // Without fonts, their section goes away rather than showing empty.
        view.licences = entries.filter(entry => entry.kind === "library")
        verify(!H.findChild(view, "fontsCard").visible)
    }

    function test_a_row_opens_its_text_and_back_returns_data() {
        return [{tag: "click", how: "click"}, {tag: "return", how: "key", key: Qt.Key_Return},
                {tag: "space", how: "key", key: Qt.Key_Space}, {tag: "enter", how: "key", key: Qt.Key_Enter}]
    }

    function test_a_row_opens_its_text_and_back_returns(data) {
        const stack = makeStack()
        const row = H.findChild(stack.currentItem, "licence_nghttp2")
        if (data.how === "click") {
            mouseClick(row)
        } else {
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
        }
        tryCompare(stack, "busy", false)
        compare(stack.depth, 2)
        const page = stack.currentItem
        compare(page.routeName, "/licence")
        compare(page.licenceId, "nghttp2")
        compare(page.title, "nghttp2")
        compare(H.findChild(page, "licenceTitle").text, "MIT License")
        compare(H.findChild(page, "licenceHomepage").text, "https://nghttp2.org")
        const text = H.findChild(page, "licenceText")
        compare(text.text, entries[1].text)
        verify(text.readOnly)
        verify(text.selectByMouse)
        compare(text.Accessible.name, "nghttp2, MIT License")

        mouseClick(H.findChild(page, "appBarBack"))
        tryCompare(stack, "busy", false)
        compare(stack.depth, 1)
        compare(stack.currentItem.routeName, "/licences")
    }

    // The arrows move through the rows as Tab does.
    function test_arrows_walk_the_rows() {
        const stack = makeStack()
        const view = stack.currentItem
        H.findChild(view, "licence_qt6").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Down)
        compare(testCase.Window.window.activeFocusItem.objectName, "licence_nghttp2")
        keyClick(Qt.Key_Down)
        compare(testCase.Window.window.activeFocusItem.objectName, "licence_inter")
        keyClick(Qt.Key_Up)
        compare(testCase.Window.window.activeFocusItem.objectName, "licence_nghttp2")
    }

    // Far taller than the panel: the keyboard reaches all of it.
    function test_the_keyboard_scrolls_a_long_text() {
        const stack = makeStack()
        H.findChild(stack.currentItem, "licence_qt6").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryCompare(stack, "busy", false)
        const page = stack.currentItem
        const text = H.findChild(page, "licenceText")
        verify(text.height > 3 * page.height)
        const top = page.scroller.contentY
        text.forceActiveFocus(Qt.TabFocusReason)
        // Focus leaves the reading where the cursor is, at the start.
        wait(50)
        const textTop = text.mapToItem(page.scroller.contentItem, 0, 0).y
        verify(page.scroller.contentY + page.scroller.topMargin <= textTop, "focus moved to " + page.scroller.contentY)
        keyClick(Qt.Key_PageDown)
        keyClick(Qt.Key_PageDown)
        verify(page.scroller.contentY > top + page.height, "paged down to " + page.scroller.contentY)
        keyClick(Qt.Key_End, Qt.ControlModifier)
        // The last line shows.
        tryVerify(() => page.scroller.contentY + page.scroller.height >= textTop + text.height - 4, 5000,
                  "at the end " + page.scroller.contentY)
        keyClick(Qt.Key_Home, Qt.ControlModifier)
        tryVerify(() => page.scroller.contentY + page.scroller.topMargin <= textTop, 5000, "back at the start")
    }

    // Right to left the rows and the headings mirror; a licence text does not.
    function test_right_to_left_mirrors_the_rows_not_the_text() {
        const stack = makeStack(true)
        const name = H.findChild(H.findChild(stack.currentItem, "licence_qt6"), "licenceName")
        compare(name.effectiveHorizontalAlignment, Text.AlignRight)
        H.findChild(stack.currentItem, "licence_qt6").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryCompare(stack, "busy", false)
        const page = stack.currentItem
        compare(H.findChild(page, "licenceText").effectiveHorizontalAlignment, TextEdit.AlignLeft)
        compare(H.findChild(page, "licenceHomepage").effectiveHorizontalAlignment, Text.AlignRight)
        compare(H.findChild(page, "licenceTitle").effectiveHorizontalAlignment, Text.AlignRight)
    }

    function test_reflow_joins_wrapped_lines_only_data() {
        const wrapped = "This is a line of a licence that a terminal of seventy-two columns wraps"
        return [
            {tag: "a wrapped paragraph", text: wrapped + "\nhere, in the middle.\n",
             shown: wrapped + " here, in the middle.\n"},
            {tag: "short lines", text: "Qt 6\nCopyright (C) The Qt Company Ltd.\n", shown: "Qt 6\nCopyright (C) The Qt Company Ltd.\n"},
            {tag: "blank lines", text: wrapped + "\n\nA new paragraph.", shown: wrapped + "\n\nA new paragraph."},
            {tag: "list items", text: wrapped + "\n - libatomic\n - libgomp", shown: wrapped + "\n - libatomic\n - libgomp"},
            {tag: "numbered items", text: wrapped + "\n1. Definitions.", shown: wrapped + "\n1. Definitions."},
            {tag: "an indented block", text: "    " + wrapped + "\n    modify it.\n  other", shown: "    " + wrapped + " modify it.\n  other"},
            {tag: "a deeper line", text: wrapped + "\n    indented", shown: wrapped + "\n    indented"}
        ]
    }

    function test_reflow_joins_wrapped_lines_only(data) {
        const page = createTemporaryObject(textComponent, testCase)
        compare(page.reflow(data.text), data.shown)
    }
}
