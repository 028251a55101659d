import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/diagnostics": the diagnostics view bound to the diagnostics
// holder, with the network from the engine holder and, for the report, the
// active profile and the chosen resolver.
DiagnosticsView {
    id: screen

    routeName: "/diagnostics"
    readonly property DiagnosticsProvider diagnostics: DiagnosticsProvider
    readonly property EngineProvider engine: EngineProvider
    readonly property ProfilesProvider profiles: ProfilesProvider
    readonly property DnsSettingsProvider dnsSettings: DnsSettingsProvider

    running: diagnostics.running
    hasReport: diagnostics.hasReport
    score: diagnostics.interferenceScore
    level: diagnostics.level
    passCount: diagnostics.passCount
    failCount: diagnostics.report.failCount
    latencyBucket: diagnostics.latencyBucket
    results: diagnostics.results
    country: engine.country
    transport: engine.transport

    onRunRequested: screen.diagnostics.run()
    onCancelRequested: screen.diagnostics.cancel()
    onCopyRequested: {
        AppShell.copyText(screen.diagnostics.exportText(screen.engine.country, screen.profiles.active.name,
                                                        screen.dnsSettings.providerName, screen.engine.transport))
        screen.showCopied()
    }
    onAutoFixRequested: {
        const stack = screen.StackView.view
        if (stack && Routes.has("/autofix"))
            stack.push(Routes.build("/autofix"), {routeName: "/autofix"})
    }
}
