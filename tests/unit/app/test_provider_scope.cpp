/*
 * Exercises how ProviderScope creates state holders on demand and disposes of them, first with
 * numbered recording holders and then with the registrations the app uses. A scope is filled with
 * factories in a fixed order; the first read of a type runs its factory, and a factory reads its
 * own inputs through the scope it is handed, so creation order follows from those reads. The
 * recording holders write to a log owned by the test, which therefore has to outlive the scope.
 * The last two tests drive BootstrapController with asynchronous boot tasks, one that succeeds and
 * one that throws, and count how often the task starts.
 */
#include "providers/activity_provider.h"
#include "providers/auto_fix_provider.h"
#include "providers/diagnostics_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/holder_registry.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/provider_scope.h"
#include "providers/settings_provider.h"
#include "providers/tour_provider.h"
#include "ui/bootstrap_controller.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace std::chrono_literals;

namespace {

// Holders standing in for the real ones, each recording its creation and disposal.
template <int N> class Holder : public QObject {
public:
    Holder(QStringList &log) : m_log(log) { m_log << QStringLiteral("create %1").arg(N); }
    // Writes to the log during teardown, so the list passed to the constructor must still exist
    // when the scope lets go of the holder.
    ~Holder() override { m_log << QStringLiteral("dispose %1").arg(N); }

private:
    QStringList &m_log;
};

// Registers a factory for Holder<N> that reads the holders in Reads before building its own.
// Reading creates, so the inputs' entries land in the log ahead of N's.
template <int N, int... Reads> void add(ProviderScope &scope, QStringList &log)
{
    // The fold over the comma runs left to right, which makes the order of the template arguments
    // the creation order; with no Reads it does nothing. The log is captured by reference because
    // the factory runs long after this function has returned.
    scope.add<Holder<N>>([&log](ProviderScope &s) {
        (s.read<Holder<Reads>>(), ...);
        return std::make_unique<Holder<N>>(log);
    });
}

// The table of the app: 2 tour, 3 settings, 4 activity, 5 dns, 6 profiles,
// 7 protection, 8 engine (reads 5, 7, 6, 3, 4), 9 diagnostics (5, 4),
// 10 auto-fix (8, 5, 6, 3, 4).
void addAppTable(ProviderScope &scope, QStringList &log)
{
    add<2>(scope, log);
    add<3>(scope, log);
    add<4>(scope, log);
    add<5>(scope, log);
    add<6>(scope, log);
    add<7>(scope, log);
    // The inputs are created as 5, 7, 6, 3, 4, the order given here, and not in the order of
    // registration.
    add<8, 5, 7, 6, 3, 4>(scope, log);
    add<9, 5, 4>(scope, log);
    add<10, 8, 5, 6, 3, 4>(scope, log);
}

// Points the application support directory at a path the test picks, so a boot stays inside the
// temporary directory.
class SupportFolder : public DesktopServices {
public:
    explicit SupportFolder(QString path) : m_path(std::move(path)) {}
    QString applicationSupportDirectory() const override { return m_path; }

private:
    QString m_path;
};

} // namespace

class TestProviderScope : public QObject {
    Q_OBJECT

private slots:
    void readingTheLastHolderCreatesItsDependenciesOnceInOrder()
    {
        QStringList log;
        {
            // The scope sits in its own block, after log: it is destroyed at the closing brace,
            // while log is alive and before the final comparison.
            ProviderScope scope(std::make_shared<AppServices>());
            addAppTable(scope, log);
            QVERIFY(log.isEmpty()); // nothing is created until read

            // Holder 10 names 8 first, so the five inputs of 8 are created, then 8. The remaining
            // reads of 10 find holders that exist, which leaves seven entries.
            auto *autoFix = scope.read<Holder<10>>();
            QCOMPARE(log, (QStringList{"create 5", "create 7", "create 6", "create 3", "create 4", "create 8",
                                       "create 10"}));
            QCOMPARE(scope.read<Holder<10>>(), autoFix);
            // 8 exists already, and 9 finds both 5 and 4, so these two reads add the single entry
            // "create 9".
            scope.read<Holder<8>>();
            scope.read<Holder<9>>();
            QCOMPARE(log.count(QStringLiteral("create 8")), 1);
            QCOMPARE(log.last(), QStringLiteral("create 9"));
            QVERIFY(!scope.isCreated(typeid(Holder<2>)));
            // Drops the creation entries so that the comparison after the block sees disposals
            // alone.
            log.clear();
        }
        // Leaving the scope disposes only what was created, last created first.
        QCOMPARE(log, (QStringList{"dispose 9", "dispose 10", "dispose 8", "dispose 4", "dispose 3", "dispose 6",
                                   "dispose 7", "dispose 5"}));
    }

    // The same with the app's own registry over a booted container: reading
    // the auto-fix holder first creates the DNS settings, protection,
    // profiles, settings and activity holders (as the engine holder reads
    // them), then the engine holder, then itself, and nothing else.
    void theAppsRegistryCreatesTheAutoFixHoldersInputsFirstInOrder()
    {
        QTemporaryDir dir;
        // The environment takes a plain pointer to the messenger, so it is declared before the
        // services and destroyed after them.
        LocalBinaryMessenger messenger;
        BootEnvironment env;
        env.preferences = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        env.desktop = std::make_shared<SupportFolder>(dir.filePath(QStringLiteral("support")));
        env.messenger = &messenger;
        const auto services = test::await(AppServices::boot(env));
        QVERIFY(services->storage && services->bridge && services->dns && services->diagnostics && services->profiles &&
                services->blocklists && services->activityLog && services->updates && services->autoFix);

        // Lives outside the block because the destroyed handlers append to it while the scope is
        // being torn down.
        QStringList disposed;
        {
            ProviderScope scope(services);
            registerStateHolders(scope);
            QVERIFY(scope.read<AutoFixProvider>());
            QVERIFY(!scope.isCreated(typeid(TourProvider)));
            QVERIFY(!scope.isCreated(typeid(DiagnosticsProvider)));
            // All of these exist now, so reading them creates nothing more.
            const QList<std::pair<QString, QObject *>> created{
                {"dns settings", scope.read<DnsSettingsProvider>()}, {"protection", scope.read<ProtectionProvider>()},
                {"profiles", scope.read<ProfilesProvider>()},        {"settings", scope.read<SettingsProvider>()},
                {"activity", scope.read<ActivityProvider>()},        {"engine", scope.read<EngineProvider>()},
                {"auto-fix", scope.read<AutoFixProvider>()}};
            QVERIFY(!scope.isCreated(typeid(TourProvider)));
            // The name is copied into the handler, since the loop variable is gone by the time the
            // holder is destroyed.
            for (const auto &[name, holder] : created)
                QObject::connect(holder, &QObject::destroyed, [&disposed, name = name] { disposed << name; });
        }
        // The scope disposes the last created first.
        std::reverse(disposed.begin(), disposed.end());
        // The real holders keep no creation log, so creation order is inferred: disposal runs
        // backwards, and reversing it gives the order of creation.
        QCOMPARE(disposed,
                 (QStringList{"dns settings", "protection", "profiles", "settings", "activity", "engine", "auto-fix"}));
    }

    void aHolderMayNotReadOneListedBelowIt()
    {
        QStringList log;
        ProviderScope scope(std::make_shared<AppServices>());
        add<3, 4>(scope, log); // 3 reads 4, which comes after it
        add<4>(scope, log);
        // The factory of 3 runs and asks for 4. That 4 is registered does not help, because it
        // stands later in the table.
        QVERIFY_THROWS_EXCEPTION(ProviderScopeError, scope.read<Holder<3>>());
        // A factory that throws leaves its holder uncreated.
        QVERIFY(!scope.isCreated(typeid(Holder<3>)));
        // A type without a registration fails with the same exception.
        QVERIFY_THROWS_EXCEPTION(ProviderScopeError, scope.read<Holder<99>>());
    }

    void theAppsTourHolderIsOfferedAndNeverNotifies()
    {
        ProviderScope scope(std::make_shared<AppServices>());
        registerStateHolders(scope);
        auto *tour = scope.read<TourProvider>();
        QVERIFY(tour);
        QCOMPARE(tour->seen(), false);
        QCOMPARE(tour->step(), 0);
        QSignalSpy spy(tour, &TourProvider::changed);
        // Runs the event loop briefly so that a queued notification would have time to arrive.
        QTest::qWait(10);
        QCOMPARE(spy.count(), 0);
    }

    void bootRunsOnceHoweverOftenTheViewAsks()
    {
        int boots = 0;
        BootstrapController bootstrap(
            [&boots]() -> QCoro::Task<std::shared_ptr<AppServices>> {
                ++boots;
                // Suspends the task, which gives the test a moment in which the status is still
                // Booting.
                co_await QCoro::sleepFor(20ms);
                co_return std::make_shared<AppServices>();
            },
            registerStateHolders);
        QSignalSpy changed(&bootstrap, &BootstrapController::changed);
        bootstrap.ensureStarted();
        bootstrap.ensureStarted(); // a rebuild while booting
        QCOMPARE(bootstrap.status(), BootstrapController::Booting);
        // Spins the event loop until the timer resumes the task; a plain comparison would still
        // find Booting.
        QTRY_COMPARE(bootstrap.status(), BootstrapController::Ready);
        bootstrap.ensureStarted();
        QCOMPARE(boots, 1);
        // One notification covers the whole boot: the repeated calls to ensureStarted add none.
        QCOMPARE(changed.count(), 1);
        QVERIFY(bootstrap.scope() && bootstrap.scope()->read<TourProvider>());
    }

    void aFailedBootKeepsItsErrorAndIsNotRetried()
    {
        int boots = 0;
        BootstrapController bootstrap(
            [&boots]() -> QCoro::Task<std::shared_ptr<AppServices>> {
                ++boots;
                co_await QCoro::sleepFor(1ms);
                // The exception leaves through the awaited task, and its text is what errorText
                // returns.
                throw std::runtime_error("the activity log could not be read");
            },
            registerStateHolders);
        bootstrap.ensureStarted();
        QTRY_COMPARE(bootstrap.status(), BootstrapController::Failed);
        QCOMPARE(bootstrap.errorText(), QStringLiteral("the activity log could not be read"));
        bootstrap.ensureStarted();
        // The task takes about 1 ms, so a second attempt would have shown in the counter by now.
        QTest::qWait(10);
        QCOMPARE(boots, 1);
        QCOMPARE(bootstrap.status(), BootstrapController::Failed);
        QVERIFY(!bootstrap.scope());
    }
};

QTEST_GUILESS_MAIN(TestProviderScope)
#include "test_provider_scope.moc"
