import QtQuick
import QtTest
import Halyard

// The records the holders hand to QML, read as QML reads them: typed values
// with their members, lists that behave as arrays, and the optional members
// reading as empty texts, -1 or a false `has...` before there is anything.
TestCase {
    id: testCase
    name: "Records"

    function initTestCase() {
        Bootstrap.ensureStarted()
        tryCompare(Bootstrap, "status", Bootstrap.Ready, 20000)
    }

    function test_the_active_profile_and_the_catalogue() {
        const active = ProfilesProvider.active
        compare(active.id, "default_safe")
        compare(active.name, "Default Safe")
        compare(active.country, "")
        compare(active.mode, "doh")
        compare(active.resolver, "quad9")
        compare(active.tests, ["dns_resolution", "https_reachability"])

        const all = ProfilesProvider.all
        verify(all.length > 0)
        const ids = []
        for (const profile of all)
            ids.push(profile.id)
        compare(ids.length, all.length)
        verify(ids.every(id => typeof id === "string" && id.length > 0), ids)
        compare(ProfilesProvider.history.length, 0)
    }

    function test_optional_members_read_as_nothing_before_there_is_anything_data() {
        return [
            {tag: "no resolver test", read: () => DnsSettingsProvider.hasLastTest, expected: false},
            {tag: "its answer is not ok", read: () => DnsSettingsProvider.lastTest.ok, expected: false},
            {tag: "its error is empty", read: () => DnsSettingsProvider.lastTest.error, expected: ""},
            {tag: "no benchmarks", read: () => DnsSettingsProvider.benchmarks.length, expected: 0},
            {tag: "no diagnostics results", read: () => DiagnosticsProvider.results.length, expected: 0},
            {tag: "the empty report's level", read: () => DiagnosticsProvider.report.level, expected: "none"},
            {tag: "the empty report's bucket", read: () => DiagnosticsProvider.report.latencyBucket, expected: ""},
            {tag: "nothing applied by auto-fix", read: () => AutoFixProvider.hasApplied, expected: false},
            {tag: "its profile is blank", read: () => AutoFixProvider.applied.id, expected: ""},
            {tag: "no attempts", read: () => AutoFixProvider.attempts.length, expected: 0},
            {tag: "no scores", read: () => AutoFixProvider.baselineScore, expected: -1},
            {tag: "no domain rules", read: () => ProtectionProvider.domainRules.length, expected: 0}
        ]
    }

    function test_optional_members_read_as_nothing_before_there_is_anything(data) {
        compare(data.read(), data.expected)
    }
}
