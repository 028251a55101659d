#include "services/auto_fix_service.h"

#include <algorithm>

namespace halyard {

const QStringList &AutoFixService::defaultRetestTests()
{
    // Names resolve, the web answers, a long-lived connection stays up: what
    // a user notices first when encrypted DNS is in trouble.
    static const QStringList tests{QStringLiteral("dns_resolution"), QStringLiteral("https_reachability"),
                                   QStringLiteral("websocket")};
    return tests;
}

namespace {

// The diagnostics' own DoT test, on its own, towards the host the system uses.
QCoro::Task<bool> reachesOverDot(std::shared_ptr<DiagnosticsService> diagnostics, QString dotHost)
{
    const DnsSettings settings = DnsSettings{}.copyWith({.mode = DnsMode::custom, .customDotHost = dotHost});
    const QString dot = QStringLiteral("dot");
    bool passed = false;
    auto reports = diagnostics->run(settings, true, QSet<QString>{dot});
    for (auto it = co_await reports.begin(); it != reports.end(); co_await ++it) {
        const DiagnosticsReport &report = *it;
        for (const TestResult &result : report.results)
            if (result.id == dot)
                passed = result.status == TestStatus::pass;
    }
    co_return passed;
}

} // namespace

AutoFixService::Measure AutoFixService::Measure::with(std::shared_ptr<DiagnosticsService> diagnostics)
{
    Measure measure;
    measure.systemDot = [diagnostics](QString dotHost) { return reachesOverDot(diagnostics, std::move(dotHost)); };
    measure.run = [diagnostics](DnsSettings settings, bool detailed, std::optional<QSet<QString>> only) {
        return diagnostics->run(std::move(settings), detailed, std::move(only));
    };
    measure.enrich = [diagnostics](NetworkInfo network) { return diagnostics->enrich(std::move(network)); };
    return measure;
}

AutoFixService::AutoFixService(std::shared_ptr<DiagnosticsService> diagnostics,
                               std::shared_ptr<ProfileService> profiles, std::shared_ptr<NetworkBridge> bridge)
    : AutoFixService(Measure::with(std::move(diagnostics)), std::move(profiles), std::move(bridge))
{}

AutoFixService::AutoFixService(Measure measure, std::shared_ptr<ProfileService> profiles,
                               std::shared_ptr<NetworkBridge> bridge)
    : m_measure(std::move(measure)), m_profiles(std::move(profiles)), m_bridge(std::move(bridge))
{}

int AutoFixService::passRatio(const DiagnosticsReport &report)
{
    const int total = int(report.results.size());
    if (total == 0)
        return 0;
    // Integer halves round up, which for a share that is never negative is
    // half away from zero, without a float's 0.49999.
    return (200 * report.passCount() + total) / (2 * total);
}

DnsSettings AutoFixService::retestSettings(const DnsSettings &settings, const ProfileDnsConfig &dns)
{
    switch (dns.mode) {
    case DnsProfileMode::system: return settings.copyWith({.mode = DnsMode::system});
    case DnsProfileMode::doh: return settings.copyWith({.mode = DnsMode::doh, .providerId = dns.resolver});
    case DnsProfileMode::dot: return settings.copyWith({.mode = DnsMode::dot, .providerId = dns.resolver});
    }
    return settings;
}

QSet<QString> AutoFixService::retestTests(const CompatibilityProfile &profile)
{
    const QStringList &ids = profile.tests.isEmpty() ? defaultRetestTests() : profile.tests;
    return QSet<QString>(ids.begin(), ids.end());
}

std::vector<CompatibilityProfile> AutoFixService::orderedCandidates(const NetworkInfo &network) const
{
    std::vector<CompatibilityProfile> candidates = m_profiles->candidatesFor(network);
    if (const auto remembered = m_profiles->cachedProfileId(network)) {
        const auto it = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const CompatibilityProfile &profile) { return profile.id == *remembered; });
        if (it != candidates.end())
            std::rotate(candidates.begin(), it, it + 1);
    }
    return candidates;
}

QCoro::AsyncGenerator<AutoFixState> AutoFixService::run(BuildConfig buildConfig, DnsSettings settings)
{
    // The run's own references: nothing below reaches back into the service
    // once it has started.
    const Measure measure = m_measure;
    const std::shared_ptr<ProfileService> profiles = m_profiles;
    const std::shared_ptr<NetworkBridge> bridge = m_bridge;
    const bool checkSystemPath = !bridge->filtersQueries() && measure.systemDot;

    AutoFixState state = AutoFixState::starting();
    co_yield state;

    NetworkInfo network = co_await bridge->readNetworkInfo();
    network = co_await measure.enrich(network);
    state = state.copyWith({.phase = AutoFixPhase::baseline, .network = network});
    co_yield state;

    int baselineScore = 0;
    {
        // Thirteen tests: DoT is left to the detailed run on the diagnostics screen.
        auto reports = measure.run(settings, false, std::nullopt);
        for (auto it = co_await reports.begin(); it != reports.end(); co_await ++it) {
            const DiagnosticsReport &report = *it;
            baselineScore = report.interferenceScore;
            state = state.copyWith({.report = report});
            co_yield state;
        }
    }

    state = state.copyWith({.phase = AutoFixPhase::scoring, .baselineScore = baselineScore});
    co_yield state;

    co_await profiles->load();
    if (baselineScore < kHealthyBelow) {
        state = state.copyWith({.phase = AutoFixPhase::success,
                                .applied = profiles->byId(profiles->cachedProfileId(network)),
                                .finalScore = baselineScore,
                                .message = QStringLiteral("autofixAlreadyHealthy")});
        co_yield state;
        co_return;
    }

    state = state.copyWith({.phase = AutoFixPhase::selecting});
    co_yield state;

    std::vector<CompatibilityProfile> candidates = orderedCandidates(network);
    if (candidates.size() > std::size_t(kMaxCandidates))
        candidates.resize(kMaxCandidates);

    std::vector<ProfileAttempt> attempts;
    bool anyPassed = false;
    std::optional<CompatibilityProfile> best;
    bool bestSucceeded = false;
    int bestScore = baselineScore;
    std::optional<DiagnosticsReport> deciding;

    for (const CompatibilityProfile &profile : candidates) {
        state = state.copyWith({.phase = AutoFixPhase::applying, .applied = profile, .attempts = attempts});
        co_yield state;

        EngineConfig config = buildConfig(profile);
        const SystemDnsTarget target = SystemDnsTarget::of(config.dns);
        co_await bridge->updateConfig(std::move(config));
        state = state.copyWith({.phase = AutoFixPhase::retesting});
        if (checkSystemPath)
            state = state.copyWith(
                {.systemDotHost = target.kind == SystemDnsTarget::Kind::unusable ? QString() : target.dotHost});
        co_yield state;

        DiagnosticsReport last = DiagnosticsReport::empty();
        {
            auto reports = measure.run(retestSettings(settings, profile.dns), true, retestTests(profile));
            for (auto it = co_await reports.begin(); it != reports.end(); co_await ++it) {
                last = *it;
                state = state.copyWith({.report = *it});
                co_yield state;
            }
        }

        const int ratio = passRatio(last);
        bool succeeded = ratio >= kSuccessRatio;
        // Passing its own tests is not enough when the system goes its own
        // way: a network that blocks port 853 leaves the system without DNS.
        if (succeeded && checkSystemPath) {
            bool reached = false;
            if (target.kind != SystemDnsTarget::Kind::unusable)
                reached = co_await measure.systemDot(target.dotHost);
            if (!reached) {
                succeeded = false;
                state = state.copyWith({.systemDotFailed = true});
            }
        }
        anyPassed = anyPassed || last.passCount() > 0;
        ProfileAttempt attempt{profile.id, profile.name, succeeded, ratio, LocalTime::now()};
        attempts.push_back(attempt);
        co_await profiles->recordAttempt(std::move(attempt));

        if (succeeded) {
            best = profile;
            bestSucceeded = true;
            bestScore = last.interferenceScore;
            deciding = last;
            break;
        }
        // Strictly lower: of two equal scores the earlier candidate stays.
        // A retest that passed nothing (the network is down, or the profile
        // names no test we know) scores low because it measured little, not
        // because the profile helped.
        if (last.passCount() > 0 && last.interferenceScore < bestScore) {
            best = profile;
            bestScore = last.interferenceScore;
            deciding = last;
        }
    }

    if (!anyPassed && !attempts.empty()) {
        // Not one test passed with any profile: nothing here says what would
        // help, so the engine goes back to what the user had and nothing is
        // remembered for this network.
        co_await bridge->updateConfig(buildConfig(std::nullopt));
        state = state.copyWith({.phase = AutoFixPhase::failed,
                                .attempts = attempts,
                                .finalScore = baselineScore,
                                .message = QStringLiteral("autofixNothingPassed")});
        state.applied.reset(); // the candidate last tried is not in use
        co_yield state;
        co_return;
    }

    if (!best) {
        // Nothing helped: the engine goes back to the safe profile rather than
        // keeping the last one tried.
        const CompatibilityProfile &fallback = CompatibilityProfile::builtInDefault();
        EngineConfig config = buildConfig(fallback);
        co_await bridge->updateConfig(std::move(config));
        state = state.copyWith({.phase = AutoFixPhase::failed,
                                .applied = fallback,
                                .attempts = attempts,
                                .finalScore = baselineScore,
                                .message = QStringLiteral("autofixNoProfileWorked")});
        co_yield state;
        co_return;
    }

    co_await profiles->cacheProfile(network, best->id);
    state = state.copyWith({.phase = bestSucceeded ? AutoFixPhase::success : AutoFixPhase::partial,
                            .report = deciding,
                            .applied = best,
                            .attempts = attempts,
                            .finalScore = bestScore});
    co_yield state;
}

} // namespace halyard
