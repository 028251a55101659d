import QtQuick
import QtTest
import Halyard

// Every text role against every ground it is drawn on, in both looks, as
// WCAG measures contrast: at least 4.5:1 for text of the sizes the panel
// uses. The colours and the pairs come from the theme itself, so a new role
// or a changed colour is checked as it is.
TestCase {
    id: testCase
    name: "ThemeContrast"

    function linear(channel) {
        return channel <= 0.03928 ? channel / 12.92 : Math.pow((channel + 0.055) / 1.055, 2.4)
    }
    function luminance(c) {
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
    }
    // `top` laid over an opaque `under` at its own alpha times `alpha`.
    function over(top, under, alpha) {
        const a = top.a * (alpha === undefined ? 1 : alpha)
        return Qt.rgba(top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1)
    }
    function contrast(a, b) {
        const la = luminance(a)
        const lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    function test_every_text_role_reaches_4_5_to_1_data() {
        return [{tag: "dark", palette: AppTheme.dark}, {tag: "light", palette: AppTheme.light}]
    }
    function test_every_text_role_reaches_4_5_to_1(data) {
        const p = data.palette
        const backdrop = p.backdrop
        verify(AppTheme.textRoles.length > 0 && AppTheme.groundRoles.length > 0)
        const failures = []
        const check = (what, text, ground) => {
            const ratio = contrast(text, ground)
            if (ratio < 4.5)
                failures.push(what + " " + ratio.toFixed(2))
        }
        for (const role of AppTheme.textRoles) {
            for (const groundRole of AppTheme.groundRoles) {
                const ground = over(p[groundRole], backdrop)
                check(role + " on " + groundRole, p[role], ground)
            }
        }
        // A pill lays its role's own colour over the ground, faintly.
        for (const role of AppTheme.pillRoles) {
            for (const groundRole of AppTheme.groundRoles) {
                const ground = over(p[groundRole], backdrop)
                check(role + " on its pill over " + groundRole, p[role], over(p[role], ground, AppTheme.pillTint))
            }
        }
        for (const role of AppTheme.bannerTextRoles)
            check(role + " on a banner", p[role], over(p.accent, backdrop, AppTheme.bannerTint))
        for (const fill of AppTheme.filledRoles)
            check("textOnAccent on " + fill, p.textOnAccent, over(p[fill], backdrop))
        check("textOnPrimary on accent", p.textOnPrimary, over(p.accent, backdrop))
        check("snackBarText on snackBar", p.snackBarText, over(p.snackBar, backdrop))
        compare(failures, [])
    }

    // The roles the screens read answer for the active look.
    function test_the_roles_follow_the_look_data() {
        return [{tag: "dark", mode: "dark", palette: AppTheme.dark}, {tag: "light", mode: "light", palette: AppTheme.light}]
    }
    function test_the_roles_follow_the_look(data) {
        AppTheme.mode = data.mode
        compare(AppTheme.textOnAccent, data.palette.textOnAccent)
        compare(AppTheme.textOnPrimary, data.palette.textOnPrimary)
        tryCompare(AppTheme, "textDimmed", data.palette.textDimmed)
        AppTheme.mode = "system"
    }

    // The check itself: a known pair gives the ratio WCAG gives it.
    function test_the_measure() {
        fuzzyCompare(contrast(Qt.rgba(0, 0, 0, 1), Qt.rgba(1, 1, 1, 1)), 21, 0.01)
        fuzzyCompare(contrast(Qt.rgba(0x76 / 255, 0x76 / 255, 0x76 / 255, 1), Qt.rgba(1, 1, 1, 1)), 4.54, 0.01)
    }
}
