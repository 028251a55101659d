#include "services/app_services.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace std::chrono_literals;

class TestAppServicesBoot : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    BootEnvironment environment(QStringList &log)
    {
        BootEnvironment env;
        env.preferences = std::make_shared<SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("prefs.conf")));
        auto load = [&log](QString name, std::chrono::milliseconds delay, bool fail) {
            return [&log, name, delay, fail](AppServices &) -> QCoro::Task<void> {
                log << name + QStringLiteral(" started");
                co_await QCoro::sleepFor(delay);
                log << name + QStringLiteral(" finished");
                if (fail)
                    throw std::runtime_error(name.toStdString() + " failed to load");
            };
        };
        env.loadProfiles = load(QStringLiteral("profiles"), 10ms, false);
        env.loadBlocklists = load(QStringLiteral("blocklists"), 30ms, false);
        env.initActivityLog = load(QStringLiteral("activity"), 20ms, false);
        return env;
    }

private slots:
    void theThreeLoadsOverlapAndBootReturnsTheStorage()
    {
        QStringList log;
        auto services = test::await(AppServices::boot(environment(log)));
        QVERIFY(services && services->storage);
        // All three start before any finishes: they run concurrently.
        QCOMPARE(log.mid(0, 3), (QStringList{"profiles started", "blocklists started", "activity started"}));
        QCOMPARE(log.size(), 6);
    }

    void aFailingLoadFailsBootOnlyAfterAllHaveSettled()
    {
        QStringList log;
        BootEnvironment env = environment(log);
        // Profiles fails first, long before the other two are done.
        env.loadProfiles = [&log](AppServices &) -> QCoro::Task<void> {
            log << QStringLiteral("profiles started");
            co_await QCoro::sleepFor(5ms);
            log << QStringLiteral("profiles failed");
            throw std::runtime_error("profile catalogue is damaged");
        };
        QString error;
        try {
            test::await(AppServices::boot(env));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, QStringLiteral("profile catalogue is damaged"));
        QVERIFY(log.contains(QStringLiteral("blocklists finished")));
        QVERIFY(log.contains(QStringLiteral("activity finished")));
    }

    void withTwoFailuresTheFirstLoadsErrorWins()
    {
        QStringList log;
        BootEnvironment env = environment(log);
        env.loadBlocklists = [](AppServices &) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("blocklists");
        };
        env.initActivityLog = [](AppServices &) -> QCoro::Task<void> {
            throw std::runtime_error("activity");
            co_return;
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(AppServices::boot(env)));
        try {
            test::await(AppServices::boot(env));
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("blocklists"));
        }
    }

    void noPreferenceStoreFailsBoot()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(AppServices::boot(BootEnvironment{})));
    }
};

QTEST_GUILESS_MAIN(TestAppServicesBoot)
#include "test_app_services_boot.moc"
