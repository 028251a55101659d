import QtQuick
import QtTest
import Halyard

TestCase {
    id: testCase
    name: "HalyardWordmark"
    when: windowShown
    visible: true
    width: 300
    height: 100

    Component {
        id: markComponent
        // The 2 s and 5 s timers, shortened to keep the test quick.
        HalyardWordmark {
            height: 30
            resetInterval: 700
            revertInterval: 500
        }
    }

    function tapTimes(mark, n) {
        for (let i = 0; i < n; ++i)
            mouseClick(mark)
    }

    function test_four_taps_a_pause_and_one_more_do_not_swap() {
        const mark = createTemporaryObject(markComponent, testCase)
        tapTimes(mark, 4)
        compare(mark.tapCount, 4)
        wait(900) // longer than the reset interval
        compare(mark.tapCount, 0)
        tapTimes(mark, 1)
        verify(!mark.showingMaker)
        compare(mark.tapCount, 1)
    }

    function test_five_quick_taps_show_the_maker_and_ignore_taps_until_it_reverts() {
        const mark = createTemporaryObject(markComponent, testCase)
        tapTimes(mark, 5)
        verify(mark.showingMaker)
        compare(mark.tapCount, 0)
        compare(mark.Accessible.name, "Brindle")
        tapTimes(mark, 5) // ignored while the maker's mark shows
        compare(mark.tapCount, 0)
        tryCompare(mark, "showingMaker", false, 2000)
        compare(mark.Accessible.name, "Halyard")
    }
}
