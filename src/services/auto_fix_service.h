#pragma once

#include "models/auto_fix.h"
#include "models/engine_config.h"
#include "services/diagnostics_service.h"
#include "services/network_bridge.h"
#include "services/profile_service.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace halyard {

// Looks for a compatibility profile that makes the current network behave:
// measures it, and when it is not healthy hands up to three candidate
// profiles to the engine one after another, retesting each with its own
// tests and DNS transport. The first that passes wins; otherwise the one that
// lowered the interference score most, or the built-in default when none did.
// The winner is remembered for the network and every try goes into the
// history.
//
// An engine that does not filter queries hands the system a resolver, which
// the system then reaches over DNS-over-TLS whatever transport a profile
// names. There a candidate that passes its own tests is no fix until that
// path is checked too: DoT to the host the system will use.
class AutoFixService {
public:
    // Below this baseline score there is nothing to fix.
    static constexpr int kHealthyBelow = 10;
    static constexpr int kMaxCandidates = 3;
    // Share of a profile's own tests (in percent) that must pass.
    static constexpr int kSuccessRatio = 80;

    // What a profile without tests of its own is retested with.
    static const QStringList &defaultRetestTests();

    // The engine configuration for a profile, or with none for the one the
    // user has active (the engine holder's).
    using BuildConfig = std::function<EngineConfig(std::optional<CompatibilityProfile>)>;

    // How the run measures the network. The product measures with the
    // diagnostics runner; tests of the selection rules hand in reports of
    // their own, since no set of local peers yields every score those rules
    // turn on.
    struct Measure {
        std::function<QCoro::AsyncGenerator<DiagnosticsReport>(DnsSettings settings, bool detailed,
                                                               std::optional<QSet<QString>> only)>
            run;
        std::function<QCoro::Task<NetworkInfo>(NetworkInfo network)> enrich;
        // Whether a DoT lookup through `dotHost` succeeds from here. Left
        // unset by measures that test only the selection rules: the system's
        // path is then not checked.
        std::function<QCoro::Task<bool>(QString dotHost)> systemDot;

        static Measure with(std::shared_ptr<DiagnosticsService> diagnostics);
    };

    AutoFixService(std::shared_ptr<DiagnosticsService> diagnostics, std::shared_ptr<ProfileService> profiles,
                   std::shared_ptr<NetworkBridge> bridge);
    AutoFixService(Measure measure, std::shared_ptr<ProfileService> profiles, std::shared_ptr<NetworkBridge> bridge);

    // Nothing runs until the sequence is listened to; one listener at a time.
    // A listener that stops listening ends the run at its next state: a
    // diagnostics run or engine update under way finishes, no further
    // candidate is tried, and what was already stored stays. A failure
    // (reading the network, an engine update, the catalogue) ends the
    // sequence with that error; failing tests are not failures of the run.
    QCoro::AsyncGenerator<AutoFixState> run(BuildConfig buildConfig, DnsSettings settings);

    // The rules, public so they can be checked on their own.
    // Passed results in percent of all results, half away from zero; 0 for none.
    static int passRatio(const DiagnosticsReport &report);
    static DnsSettings retestSettings(const DnsSettings &settings, const ProfileDnsConfig &dns);
    static QSet<QString> retestTests(const CompatibilityProfile &profile);

private:
    // The network's ranking, with the profile remembered for it moved to the
    // front when it is among them.
    std::vector<CompatibilityProfile> orderedCandidates(const NetworkInfo &network) const;

    Measure m_measure;
    std::shared_ptr<ProfileService> m_profiles;
    std::shared_ptr<NetworkBridge> m_bridge;
};

} // namespace halyard
