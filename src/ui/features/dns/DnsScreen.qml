import QtQuick
import Halyard

// The screen at "/dns": the DNS view bound to the DNS settings and engine holders.
DnsView {
    id: screen

    routeName: "/dns"
    readonly property EngineProvider engine: EngineProvider
    readonly property DnsSettingsProvider dns: DnsSettingsProvider

    filtersQueries: engine.filtersQueries
    mode: dns.mode
    providerId: dns.providerId
    providerName: dns.provider.name
    privacyUrl: dns.provider.privacyUrl
    catalogue: dns.catalogue
    benchmarks: dns.benchmarks
    benchmarking: dns.benchmarking
    testing: dns.testing
    hasLastTest: dns.hasLastTest
    lastTest: dns.lastTest
    customDohUrl: dns.customDohUrl
    customDotHost: dns.customDotHost
    cacheEnabled: dns.cacheEnabled
    fallbackEnabled: dns.fallbackEnabled
    hijackDetection: dns.hijackDetection
    isProtected: engine.isProtected

    onModeChosen: name => screen.dns.requestMode(name)
    onProviderChosen: id => screen.dns.requestProvider(id)
    onCustomSubmitted: (dohUrl, dotHost) => {
        screen.customProblem = screen.dns.customProblem(dohUrl, dotHost)
        if (screen.customProblem === "")
            screen.dns.requestCustom(dohUrl, dotHost)
    }
    onCacheToggled: enabled => screen.dns.requestCacheEnabled(enabled)
    onFallbackToggled: enabled => screen.dns.requestFallbackEnabled(enabled)
    onHijackToggled: enabled => screen.dns.requestHijackDetection(enabled)
    onMeasureRequested: screen.dns.requestBenchmark()
    onFastestRequested: screen.dns.requestFastest()
    onTestRequested: screen.dns.requestTest()
    // The outcome of asking the browser is not ours to report.
    onPrivacyPolicyRequested: AppShell.openUrl(screen.privacyUrl)

    Connections {
        target: screen.dns
        function onSwitchedToFastest(provider) {
            screen.showSwitched(provider.name)
        }
    }
}
