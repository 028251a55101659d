// The auto-fix run's rules: when a network counts as healthy, which
// candidates are tried and in what order, when a profile wins, what is kept
// when none does, what is stored and what the engine is handed. The reports
// are scripted here, because the rules turn on exact scores and pass counts
// (9 against 10, 80 against 75 percent, ties) that no set of local peers
// produces on demand; the runs against real peers are in the loopback test.
// The profile catalogue, the store and the engine backend are the real ones.

#include "services/auto_fix_service.h"
#include "services/desktop/desktop_engine_backend.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"
#include "support/memory_assets.h"

using namespace halyard;
using namespace std::chrono_literals;

namespace {

// The desktop backend as it is, except that it notes every configuration
// handed to it and can be told to refuse them.
class RecordingBackend : public DesktopEngineBackend {
public:
    using DesktopEngineBackend::DesktopEngineBackend;
    // Checked only after the configuration has been noted, so a refused one still appears in both
    // lists.
    bool refuse = false;
    QStringList pushed; // the profile of every configuration, in order
    std::vector<EngineConfig> configs;

    // A coroutine, so the exception does not leave the call itself: it reaches whoever awaits the
    // task. The configuration is copied into the list before it is moved on to the real backend;
    // the other way round the list would hold an emptied one.
    QCoro::Task<void> updateConfig(EngineConfig config) override
    {
        pushed << config.profile.id;
        configs.push_back(config);
        if (refuse)
            throw std::runtime_error("the engine refused the configuration");
        co_await DesktopEngineBackend::updateConfig(std::move(config));
    }
};

// One retest as the scripted runner reports it: `passed` of `total` results
// pass and the interference score is `score`. `real` hands the retest to the
// real runner instead.
struct Retest {
    // Results are filled from the front, so `passed` may not be greater than `total`, and `total`
    // not greater than the number of tests the diagnostics service knows. A retest marked `real`
    // leaves the three numbers unused.
    int passed = 0;
    int total = 0;
    int score = 0;
    bool real = false;
};

// The first `passed` results pass and the others fail: 4, 5, 5 gives four passes, one failure and
// an interference score of 5. Unfinished, all of them are pending and neither the end time nor the
// score is set, which is how the tests tell the two kinds of report apart.
DiagnosticsReport scriptedReport(int passed, int total, int score, bool finished)
{
    DiagnosticsReport report = DiagnosticsReport::empty();
    report.startedAt = LocalTime::now();
    const auto &tests = DiagnosticsService::tests();
    // The results take the first ids of the service's own list, whatever tests a retest asked for.
    // The rules under test look at counts and scores, so the ids need not match, but a total
    // beyond the end of that list would read outside it.
    for (int i = 0; i < total; ++i) {
        const TestStatus status = !finished ? TestStatus::pending : i < passed ? TestStatus::pass : TestStatus::fail;
        report.results << TestResult{tests[i].id, tests[i].category, status, std::nullopt, std::nullopt, std::nullopt};
    }
    if (finished) {
        report.finishedAt = LocalTime::now();
        report.interferenceScore = score;
    }
    return report;
}

// Like a runner: a report before anything ran, then the finished one, each
// after a turn of the event loop.
QCoro::AsyncGenerator<DiagnosticsReport> reportsOf(QList<DiagnosticsReport> reports)
{
    // The list is a parameter by value, so the coroutine keeps its own copy. The callers hand over
    // a temporary that is gone before the first report is asked for, and a reference to it would
    // dangle.
    for (const DiagnosticsReport &report : reports) {
        // The pause makes each step truly asynchronous. Without it the generator would yield
        // without ever going back to the event loop.
        co_await QCoro::sleepFor(1ms);
        co_yield DiagnosticsReport(report);
    }
}

// Measures with scripted reports: the baseline first, then one retest after
// another. Notes every run it is asked for.
class ScriptedDiagnostics {
public:
    // What one run was asked for. `only` tells the two kinds apart: it is empty for the baseline
    // and names the tests of a retest.
    struct Call {
        DnsSettings settings;
        bool detailed = true;
        std::optional<QSet<QString>> only;
    };

    int baseline = 0;
    // Used up in order, one for each retest. A run that asks for more than are listed gets 0 of 0
    // passed with a score of 0.
    QList<Retest> retests;
    QList<Call> calls;
    // Hands the retests marked `real` to the runner itself. Those name no
    // test it knows, so it reaches nothing.
    std::shared_ptr<DiagnosticsService> real =
        std::make_shared<DiagnosticsService>(std::make_shared<DnsService>(), DistributionEndpoint{});

    // The functions returned hold a pointer to this object, so it must outlive the service that
    // gets them and stay at its address. The baseline and the retests are read when a run is asked
    // for, which is why the tests can set them after the service has been built.
    AutoFixService::Measure measure()
    {
        AutoFixService::Measure measure;
        measure.run = [this](DnsSettings settings, bool detailed, std::optional<QSet<QString>> only) {
            calls << Call{settings, detailed, only};
            // The baseline has thirteen results, all failed when it finishes, and its score is set
            // apart from them. The rules must therefore go by the score here and not by the
            // passes.
            if (!only)
                return reportsOf({scriptedReport(0, 13, 0, false), scriptedReport(0, 13, baseline, true)});
            // This call is already in the list, and so is the baseline: at the first retest the
            // size is 2 and the index 0. The sum holds only because a run starts with its
            // baseline; a retest without one before it would give -1.
            const int index = int(calls.size()) - 2;
            const Retest retest = index < retests.size() ? retests[index] : Retest{};
            if (retest.real)
                return real->run(settings, detailed, only);
            return reportsOf({scriptedReport(retest.passed, retest.total, 0, false),
                              scriptedReport(retest.passed, retest.total, retest.score, true)});
        };
        // Fills in the country without asking anyone. Rig::network() must use the same one, or the
        // tests would look up remembered profiles under a different network than the run stored
        // them for. The lambda captures nothing, so its coroutine depends on nothing that could be
        // gone when it resumes.
        measure.enrich = [](NetworkInfo network) -> QCoro::Task<NetworkInfo> {
            co_return network.copyWith(QStringLiteral("TR"));
        };
        return measure;
    }
};

// One catalogue file as the profile service reads it. The name is the id in capitals, and no
// country is written, so the profile is a candidate everywhere.
QByteArray profileJson(const QString &id, int priority, const QString &mode, const QString &resolver,
                       const QStringList &tests)
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = id.toUpper().toStdString();
    json["dns"] = Json{{"mode", mode.toStdString()}, {"resolver", resolver.toStdString()}};
    Json list = Json::array();
    // With no tests given, the array is written all the same and stays empty. Beta relies on this
    // to be retested with the default set.
    for (const auto &test : tests)
        list.push_back(test.toStdString());
    json["tests"] = list;
    json["priority"] = priority;
    return QByteArray::fromStdString(json.dump());
}

// Alpha's own tests, named here because everyStateInOrder compares them with what alpha's retest
// was asked to run.
const QStringList kAlphaTests{"dns_resolution", "https_reachability", "tls_handshake", "websocket", "udp"};

// Four profiles for everywhere, ranked alpha, beta, gamma, delta. Those named
// in `unknownTests` ask for a test that does not exist.
std::shared_ptr<test::MemoryAssets> catalogue(const QStringList &unknownTests = {})
{
    auto assets = std::make_shared<test::MemoryAssets>();
    const QStringList bogus{QStringLiteral("no_such_test")};
    // Swaps a profile's tests for the unknown one only if its id is listed, so a scenario can
    // spoil a single profile and leave the ranking as it is.
    auto tests = [&](const QString &id, const QStringList &own) { return unknownTests.contains(id) ? bogus : own; };
    assets->put("assets/profiles/index.json", R"({"profiles":["a.json","b.json","c.json","d.json"]})");
    assets->put("assets/profiles/a.json", profileJson("alpha", 30, "doh", "google", tests("alpha", kAlphaTests)));
    // The priorities 30, 20, 10 and 0 give the order alpha, beta, gamma, delta. Each profile has
    // its own mix of mode, resolver and tests, so a retest made with the settings of the wrong
    // profile can be told apart.
    assets->put("assets/profiles/b.json", profileJson("beta", 20, "dot", "cloudflare", tests("beta", {})));
    assets->put("assets/profiles/c.json", profileJson("gamma", 10, "system", "quad9", tests("gamma", {"udp", "quic"})));
    assets->put("assets/profiles/d.json", profileJson("delta", 0, "doh", "quad9", tests("delta", {"quic"})));
    return assets;
}

// The two can be filled together: a run that fails keeps the states it gave before the error.
struct Outcome {
    QList<AutoFixState> states;
    std::optional<QString> error;
};

// Listens until the run ends, fails, or `stop` says enough.
Outcome collect(QCoro::AsyncGenerator<AutoFixState> run, std::function<bool(const AutoFixState &)> stop = {})
{
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine copies
    // its parameters into its frame but not the captures of its lambda. The pointer to the outcome
    // stays valid, since the caller waits for the task to end before it returns.
    auto drive = [](QCoro::AsyncGenerator<AutoFixState> run, std::function<bool(const AutoFixState &)> stop,
                    Outcome *outcome) -> QCoro::Task<void> {
        try {
            for (auto it = co_await run.begin(); it != run.end(); co_await ++it) {
                outcome->states << *it;
                // The state is stored before the question is asked, so the one that stops the run
                // is the last in the list. After the break the generator is destroyed with this
                // coroutine while it is suspended at that state, and the code behind it does not
                // run.
                if (stop && stop(*it))
                    break;
            }
        } catch (const std::exception &error) {
            outcome->error = QString::fromUtf8(error.what());
        }
    };
    Outcome outcome;
    test::await(drive(std::move(run), std::move(stop), &outcome));
    return outcome;
}

// The whole service on real parts, with only the measuring scripted. Members are destroyed in
// reverse order: the service goes first, then the diagnostics it points into, then the profiles,
// the storage and the bridge, and the messenger and the directory last. Keep the order when adding
// a member.
struct Rig {
    QTemporaryDir dir;
    LocalBinaryMessenger messenger;
    // Not owned: the bridge holds the backend, and this pointer is good for as long as the bridge
    // lives.
    RecordingBackend *backend = nullptr;
    std::shared_ptr<NetworkBridge> bridge;
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<ProfileService> profiles;
    ScriptedDiagnostics diagnostics;
    std::unique_ptr<AutoFixService> service;
    // The custom address serves as a mark. A retest takes its mode and resolver from the profile,
    // and finding this address in its settings shows that the rest was carried over from the user.
    DnsSettings settings = DnsSettings{}.copyWith(
        {.mode = DnsMode::custom, .customDohUrl = QStringLiteral("https://localhost:1/dns-query")});

    explicit Rig(std::shared_ptr<test::MemoryAssets> assets = catalogue())
    {
        auto owned = std::make_unique<RecordingBackend>(SystemDns(MessengerLink(&messenger)));
        // The address has to be taken here, because the next line moves the ownership into the
        // bridge and leaves `owned` empty.
        backend = owned.get();
        bridge = std::make_shared<NetworkBridge>(std::move(owned), MessengerLink(&messenger));
        // The preferences lie in this rig's own temporary directory, so each rig starts with no
        // history and nothing remembered.
        storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))));
        profiles = std::make_shared<ProfileService>(storage, std::move(assets));
        service = std::make_unique<AutoFixService>(diagnostics.measure(), profiles, bridge);
    }

    // The network as the run sees it: this machine's, in the scripted country.
    NetworkInfo network() { return test::await(bridge->readNetworkInfo()).copyWith(QStringLiteral("TR")); }

    Outcome run(std::function<bool(const AutoFixState &)> stop = {})
    {
        // Stands for the app's way of making an engine configuration. The id "(active)" belongs to
        // no profile in the catalogue, so when it turns up among the pushed ones, the service has
        // asked for a configuration without naming a profile.
        AutoFixService::BuildConfig build = [](std::optional<CompatibilityProfile> profile) {
            EngineConfig config;
            // None: the profile the user has active, here one of its own.
            CompatibilityProfile active;
            active.id = QStringLiteral("(active)");
            config.profile = profile.value_or(active);
            return config;
        };
        // `build` is a local, but collect returns only once the run is over, so it outlives every
        // use the run makes of it.
        return collect(service->run(build, settings), std::move(stop));
    }
};

// Puts an attempt into one short word, so that lists of them compare and print easily: alpha:80+
// is a success with 80 percent passed, alpha:75 a failure.
QStringList attemptTexts(const std::vector<ProfileAttempt> &attempts)
{
    QStringList texts;
    for (const auto &attempt : attempts)
        texts << QStringLiteral("%1:%2%3").arg(attempt.profileId).arg(attempt.score).arg(attempt.success ? "+" : "");
    return texts;
}

// The first four fields set the stage and the others are what must come out. The rows fill them by
// position, so a field added or moved here shifts the values of every row.
struct Scenario {
    int baseline = 0;
    QList<Retest> retests;
    QString remembered;       // remembered for the network before the run
    QStringList unknownTests; // profiles whose tests name nothing known
    AutoFixPhase phase = AutoFixPhase::success;
    QString applied;
    // An interference score, so lower is better. Where no tried profile is kept, it equals the
    // baseline.
    int finalScore = 0;
    QStringList attempts;    // "id:ratio", "+" for a success, oldest first
    QStringList pushed;      // the profiles the engine was handed, in order
    QString rememberedAfter; // empty: nothing
    QString message;         // empty: none
};

} // namespace

// Qt Test stores a column's values in variants, which need the type registered before the first
// addColumn or QFETCH. The macro has to stand outside any namespace and after the full definition
// of the type.
Q_DECLARE_METATYPE(Scenario)

class TestAutoFixService : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<Scenario>("s");
        using P = AutoFixPhase;
        // The upper edge of healthy. The default profile is reported as applied, yet the engine is
        // handed nothing and nothing is stored for the network.
        QTest::newRow("baseline 9 is healthy: nothing is tried")
            << Scenario{9, {}, "", {}, P::success, "default_safe", 9, {}, {}, "", "autofixAlreadyHealthy"};
        // The same score as above, but the profile remembered for the network takes the place of
        // the default in the final state, again without the engine being touched.
        QTest::newRow("a healthy network names its remembered profile")
            << Scenario{9, {}, "gamma", {}, P::success, "gamma", 9, {}, {}, "gamma", "autofixAlreadyHealthy"};
        // The first score that is not healthy, and the lowest ratio that wins: 4 of 5 is 80
        // percent. The run ends there, so beta is not tried.
        QTest::newRow("baseline 10 is tried; 4 of 5 passing wins at once")
            << Scenario{10, {{4, 5, 5}}, "", {}, P::success, "alpha", 5, {"alpha:80+"}, {"alpha"}, "alpha", ""};
        // 3 of 4 is 75 percent, under the 80 that wins. Alpha does lower the score from 50 to 45,
        // but the run goes on to beta, which passes 80 percent.
        QTest::newRow("3 of 4 passing is not enough") << Scenario{50,
                                                                  {{3, 4, 45}, {4, 5, 20}},
                                                                  "",
                                                                  {},
                                                                  P::success,
                                                                  "beta",
                                                                  20,
                                                                  {"alpha:75", "beta:80+"},
                                                                  {"alpha", "beta"},
                                                                  "beta",
                                                                  ""};
        // No ratio reaches 80 (25, 40 and 33), so the scores decide. All three are under the
        // baseline of 50, the lowest is 35, and of the two that share it the earlier one, beta, is
        // applied and remembered.
        QTest::newRow("40, 35, 35 against 50: the first 35 is kept") << Scenario{50,
                                                                                 {{1, 4, 40}, {2, 5, 35}, {1, 3, 35}},
                                                                                 "",
                                                                                 {},
                                                                                 P::partial,
                                                                                 "beta",
                                                                                 35,
                                                                                 {"alpha:25", "beta:40", "gamma:33"},
                                                                                 {"alpha", "beta", "gamma"},
                                                                                 "beta",
                                                                                 ""};
        // The scores 30, 45 and 60 are measured against a baseline of 30, and an equal score is no
        // improvement. Delta is left out because three candidates is the limit, and the default is
        // handed to the engine as a fourth configuration but not remembered.
        QTest::newRow("nothing better than the baseline: the default, three tried at most")
            << Scenario{30,
                        {{0, 2, 30}, {1, 3, 45}, {2, 4, 60}},
                        "",
                        {},
                        P::failed,
                        "default_safe",
                        30,
                        {"alpha:0", "beta:33", "gamma:50"},
                        {"alpha", "beta", "gamma", "default_safe"},
                        "",
                        "autofixNoProfileWorked"};
        // Delta has priority 0, the lowest of the four. Being remembered puts it first, and since
        // it wins with 5 of 5, no other profile is tried.
        QTest::newRow("the remembered profile goes first though it ranks last")
            << Scenario{40, {{5, 5, 0}}, "delta", {}, P::success, "delta", 0, {"delta:100+"}, {"delta"}, "delta", ""};
        // Being remembered gives a profile the first turn and nothing more. Delta passes 0 of 1,
        // the ranking goes on with alpha, and alpha's win replaces delta as the remembered one.
        QTest::newRow("a remembered profile that passes nothing: the next one is tried")
            << Scenario{40,
                        {{0, 1, 100}, {4, 5, 10}},
                        "delta",
                        {},
                        P::success,
                        "alpha",
                        10,
                        {"delta:0", "alpha:80+"},
                        {"delta", "alpha"},
                        "alpha",
                        ""};
        // A retest that passed nothing measured little: its low score is no
        // improvement, and a run in which nothing passed at all (offline)
        // applies and remembers nothing.
        QTest::newRow("tests that name nothing known are no improvement")
            << Scenario{40,
                        {{0, 0, 0, true}, {1, 4, 30}, {2, 5, 45}},
                        "",
                        {"alpha"},
                        P::partial,
                        "beta",
                        30,
                        {"alpha:0", "beta:25", "gamma:40"},
                        {"alpha", "beta", "gamma"},
                        "beta",
                        ""};
        // The scores 86, 86 and 90 are all under the baseline of 95, so only the pass counts of 0
        // keep this from ending as partial. Gamma was remembered before the run and stays so, and
        // the order of the tries is gamma first, then alpha and beta by rank.
        QTest::newRow("nothing passed with any profile: back to the user's, nothing remembered")
            << Scenario{95,
                        {{0, 3, 86}, {0, 3, 86}, {0, 3, 90}},
                        "gamma",
                        {},
                        P::failed,
                        "",
                        95,
                        {"gamma:0", "alpha:0", "beta:0"},
                        {"gamma", "alpha", "beta", "(active)"},
                        "gamma",
                        "autofixNothingPassed"};
    }
    void outcomes()
    {
        QFETCH(Scenario, s);
        Rig rig(catalogue(s.unknownTests));
        rig.diagnostics.baseline = s.baseline;
        rig.diagnostics.retests = s.retests;
        // Read before the run and used on both sides of it, so the profile stored now and the one
        // looked up at the end belong to the same network.
        const NetworkInfo network = rig.network();
        if (!s.remembered.isEmpty())
            test::await(rig.profiles->cacheProfile(network, s.remembered));

        const Outcome outcome = rig.run();
        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or(QString())));
        const AutoFixState &last = outcome.states.last();
        // Phases are compared by name, so a failure prints a word instead of a bare number.
        QCOMPARE(autoFixPhaseName(last.phase), autoFixPhaseName(s.phase));
        // No applied profile becomes a null string, which Qt treats as equal to the empty one in
        // the scenario.
        QCOMPARE(last.applied ? last.applied->id : QString(), s.applied);
        QCOMPARE(last.baselineScore, std::optional<int>(s.baseline));
        QCOMPARE(last.finalScore, std::optional<int>(s.finalScore));
        QCOMPARE(last.message.value_or(QString()), s.message);
        QCOMPARE(attemptTexts(last.attempts), s.attempts);
        QCOMPARE(rig.backend->pushed, s.pushed);

        // Every attempt is in the history, newest first.
        QStringList newestFirst = s.attempts;
        // The scenario and the final state list attempts oldest first, the stored history newest
        // first, so one side has to be turned round.
        std::reverse(newestFirst.begin(), newestFirst.end());
        QCOMPARE(attemptTexts(rig.profiles->history()), newestFirst);
        QCOMPARE(rig.profiles->cachedProfileId(network).value_or(QString()), s.rememberedAfter);
        // One retest per attempt, after the one baseline.
        QCOMPARE(rig.diagnostics.calls.size(), 1 + s.attempts.size());
        // Only the final state is final.
        for (int i = 0; i + 1 < outcome.states.size(); ++i)
            QVERIFY(!outcome.states[i].isFinal());
    }

    // Every state in order, with what each carries, for a run that tries two
    // profiles; and what the runs and the engine were given.
    void everyStateInOrder()
    {
        Rig rig;
        rig.diagnostics.baseline = 50;
        // Alpha passes 3 of 4, which is 75 percent and not enough; beta passes 4 of 5 and wins.
        // That gives two full rounds and fifteen states.
        rig.diagnostics.retests = {{3, 4, 45}, {4, 5, 20}};
        const Outcome outcome = rig.run();
        QVERIFY(!outcome.error);

        QStringList steps;
        // One word per state: the phase, the applied profile if there is one, and the report,
        // where r0 is a report without an end time and rdone a finished one.
        for (const auto &state : outcome.states)
            steps << autoFixPhaseName(state.phase) + (state.applied ? "/" + state.applied->id : QString()) +
                         (state.report ? QStringLiteral("/r%1").arg(state.report->finishedAt ? "done" : "0")
                                       : QString());
        // Each retest starts with a finished report because the state still carries the one from
        // before; only then come the profile's own, r0 and rdone. The checks below pick states by
        // their position in this list.
        QCOMPARE(steps,
                 (QStringList{"detecting", "baseline", "baseline/r0", "baseline/rdone", "scoring/rdone",
                              "selecting/rdone", "applying/alpha/rdone", "retesting/alpha/rdone", "retesting/alpha/r0",
                              "retesting/alpha/rdone", "applying/beta/rdone", "retesting/beta/rdone",
                              "retesting/beta/r0", "retesting/beta/rdone", "success/beta/rdone"}));

        const AutoFixState &first = outcome.states[0];
        QVERIFY(!first.network && !first.report && !first.applied && first.attempts.empty() && !first.baselineScore);
        QCOMPARE(outcome.states[1].network->country, std::optional<QString>(QStringLiteral("TR")));
        QCOMPARE(outcome.states[3].report->interferenceScore, 50);
        // The report already holds the score of 50 here, but the state's own baselineScore is
        // first set one step later, with scoring.
        QVERIFY(!outcome.states[3].baselineScore);
        QCOMPARE(outcome.states[4].baselineScore, std::optional<int>(50));
        // Each applying state carries the attempts made before it.
        QCOMPARE(attemptTexts(outcome.states[6].attempts), QStringList{});
        QCOMPARE(attemptTexts(outcome.states[10].attempts), QStringList{"alpha:75"});
        // The deciding report is the winner's own.
        const AutoFixState &last = outcome.states.last();
        QCOMPARE(last.report->interferenceScore, 20);
        QCOMPARE(last.report->passCount(), 4);

        // Baseline: thirteen tests with the user's settings. Retests: each
        // profile's own tests (the default set for none) and transport.
        const auto &calls = rig.diagnostics.calls;
        QCOMPARE(calls.size(), 3);
        QVERIFY(!calls[0].detailed);
        QVERIFY(!calls[0].only);
        QCOMPARE(calls[0].settings.toJson(), rig.settings.toJson());
        QCOMPARE(*calls[1].only, QSet<QString>(kAlphaTests.begin(), kAlphaTests.end()));
        QCOMPARE(calls[1].settings.mode, DnsMode::doh);
        QCOMPARE(calls[1].settings.providerId, QStringLiteral("google"));
        // Beta lists no tests, so its retest gets the default set of these three.
        QCOMPARE(*calls[2].only, (QSet<QString>{"dns_resolution", "https_reachability", "websocket"}));
        QCOMPARE(calls[2].settings.mode, DnsMode::dot);
        QCOMPARE(calls[2].settings.providerId, QStringLiteral("cloudflare"));
        QCOMPARE(calls[2].settings.customDohUrl, rig.settings.customDohUrl); // the rest stays the user's

        // One configuration for each of the two tries. Beta was handed over when it was tried, and
        // its win does not cause a third.
        QCOMPARE(rig.backend->configs.size(), std::size_t(2));
        QCOMPARE(rig.backend->configs[1].profile.toJson(), last.applied->toJson());
    }

    // The user's resolver is cloudflare and the profile's is google in each row, so the expected
    // provider shows whose resolver was taken. Only the mode system leaves the user's in place.
    void retestSettingsFollowTheProfilesTransport_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expectedMode");
        QTest::addColumn<QString>("expectedProvider");
        QTest::newRow("system keeps the user's resolver") << "system"
                                                          << "system"
                                                          << "cloudflare";
        QTest::newRow("doh") << "doh"
                             << "doh"
                             << "google";
        QTest::newRow("dot") << "dot"
                             << "dot"
                             << "google";
    }
    void retestSettingsFollowTheProfilesTransport()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expectedMode);
        QFETCH(QString, expectedProvider);
        const DnsSettings user = DnsSettings{}.copyWith({.mode = DnsMode::custom, .providerId = "cloudflare"});
        const auto dns =
            ProfileDnsConfig::fromJson(nlohmann::ordered_json{{"mode", mode.toStdString()}, {"resolver", "google"}});
        // Called without a rig: the function works from its two arguments alone, so no service or
        // store is needed.
        const DnsSettings retest = AutoFixService::retestSettings(user, dns);
        QCOMPARE(dnsModeName(retest.mode), expectedMode);
        QCOMPARE(retest.providerId, expectedProvider);
    }

    void passRatioRoundsHalfAwayFromZero_data()
    {
        QTest::addColumn<int>("passed");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("ratio");
        QTest::newRow("4 of 5") << 4 << 5 << 80;
        QTest::newRow("3 of 4") << 3 << 4 << 75;
        // The two halves, 12.5 and 87.5, tell this rounding from cutting off, which would give 12
        // and 87, and from rounding to even, which would give 12 and 88.
        QTest::newRow("1 of 8 is 12.5") << 1 << 8 << 13;
        QTest::newRow("7 of 8 is 87.5") << 7 << 8 << 88;
        QTest::newRow("2 of 3") << 2 << 3 << 67;
        QTest::newRow("1 of 3") << 1 << 3 << 33;
        // No results must give 0 and not a division by zero.
        QTest::newRow("no results") << 0 << 0 << 0;
    }
    void passRatioRoundsHalfAwayFromZero()
    {
        QFETCH(int, passed);
        QFETCH(int, total);
        QFETCH(int, ratio);
        QCOMPARE(AutoFixService::passRatio(scriptedReport(passed, total, 0, true)), ratio);
    }

    // Stopping at the second candidate's first state: the first candidate's
    // attempt and configuration stay, nothing further runs or is stored.
    void aListenerThatStopsEndsTheRunAtItsNextState()
    {
        Rig rig;
        rig.diagnostics.baseline = 50;
        rig.diagnostics.retests = {{1, 4, 60}, {4, 5, 20}};
        // The phase is asked first, and only an applying state has its profile read; reading it in
        // a state without one would be an error.
        const Outcome outcome = rig.run([](const AutoFixState &state) {
            return state.phase == AutoFixPhase::applying && state.applied->id == QLatin1String("beta");
        });
        QVERIFY(!outcome.error);
        // A run that went on in spite of the stop would need only a few milliseconds, since the
        // scripted reports come 1 ms apart. The wait gives it time to show up in the checks below.
        QTest::qWait(20);
        QCOMPARE(rig.diagnostics.calls.size(), 2);
        // Beta is missing because its applying state is given out before the engine is handed its
        // configuration. The stop falls between the two.
        QCOMPARE(rig.backend->pushed, QStringList{"alpha"});
        QCOMPARE(attemptTexts(rig.profiles->history()), QStringList{"alpha:25"});
        QCOMPARE(rig.profiles->cachedProfileId(rig.network()), std::nullopt);
    }

    void failuresEndTheSequenceWithTheirError_data()
    {
        QTest::addColumn<bool>("catalogueMissing");
        QTest::addColumn<bool>("engineRefuses");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lastPhase");
        // The baseline does not need the catalogue, so the run gets as far as scoring and fails
        // when it looks for candidates, before the selecting state.
        QTest::newRow("the catalogue cannot be read") << true << false << "missing asset assets/profiles/index.json"
                                                      << "scoring";
        // The state applying is given out first and the engine asked afterwards, so it is the last
        // state seen before the error.
        QTest::newRow("the engine refuses a configuration") << false << true << "the engine refused the configuration"
                                                            << "applying";
    }
    void failuresEndTheSequenceWithTheirError()
    {
        QFETCH(bool, catalogueMissing);
        QFETCH(bool, engineRefuses);
        QFETCH(QString, error);
        QFETCH(QString, lastPhase);
        Rig rig(catalogueMissing ? std::make_shared<test::MemoryAssets>() : catalogue());
        rig.backend->refuse = engineRefuses;
        rig.diagnostics.baseline = 50;
        // This retest would win if the run got to it, so an empty history below means that the run
        // really ended at the error.
        rig.diagnostics.retests = {{4, 5, 5}};
        const Outcome outcome = rig.run();
        QCOMPARE(outcome.error, std::optional<QString>(error));
        QCOMPARE(autoFixPhaseName(outcome.states.last().phase), lastPhase);
        // An attempt is recorded after its retest. Neither failure gets that far, so the store is
        // as empty as it was before the run.
        QVERIFY(rig.profiles->history().empty());
        QCOMPARE(rig.profiles->cachedProfileId(rig.network()), std::nullopt);
    }

    void stateCopiesReplaceOnlyWhatIsGiven()
    {
        const AutoFixState start = AutoFixState::starting();
        QCOMPARE(start.phase, AutoFixPhase::detecting);
        QCOMPARE(AutoFixState::idle().phase, AutoFixPhase::idle);
        const AutoFixState scored = start.copyWith({.phase = AutoFixPhase::scoring, .baselineScore = 12});
        // Two copies in a row: the baseline score given to the first must survive the second, and
        // the message given to the second must not appear in the first.
        const AutoFixState later = scored.copyWith({.phase = AutoFixPhase::failed, .message = QStringLiteral("x")});
        QCOMPARE(later.baselineScore, std::optional<int>(12));
        QCOMPARE(later.message, std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(scored.message, std::nullopt);
        QCOMPARE(start.phase, AutoFixPhase::detecting);

        QStringList labels;
        // Walks the phases by number, which relies on their being declared without gaps from idle
        // to failed. An exclamation mark stands for a final phase, so the expected list also says
        // that only the last three of the ten are final.
        for (int p = int(AutoFixPhase::idle); p <= int(AutoFixPhase::failed); ++p)
            labels << autoFixPhaseLabelKey(AutoFixPhase(p)) + (isFinalAutoFixPhase(AutoFixPhase(p)) ? "!" : "");
        QCOMPARE(labels, (QStringList{"autofixIdle", "autofixDetecting", "autofixBaseline", "autofixScoring",
                                      "autofixSelecting", "autofixApplying", "autofixRetesting", "autofixSuccess!",
                                      "autofixPartial!", "autofixFailed!"}));
    }
};

// No window is needed, so a core application is enough. It still supplies the event loop on which
// the coroutines and their pauses run.
QTEST_GUILESS_MAIN(TestAutoFixService)
#include "test_auto_fix_service.moc"
