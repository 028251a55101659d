/*
 * Sends method calls through a pair of channels to the DNS settings bridge and checks the replies,
 * partly against a fake manager whose fields the tests set and read, partly against the
 * file-backed manager. A call leaves the app end, reaches the handler installed on the host end,
 * works on the shared manager and comes back as a response. The result is then checked on the
 * fake's counters or by a second manager that reads the same file. The file tests share one
 * temporary directory but use separate paths in it, so they don't depend on each other. Within a
 * test the order matters, because saved settings and injected errors carry over from call to call.
 */
#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"
#include "file_dns_settings_manager.h"

#include <QTemporaryDir>

#include <QtTest>
#include <sys/stat.h>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using halyard::host::test::FakeDnsSettingsManager;

// The data-driven test keeps CodecValue in a table column, which Qt Test stores through the
// meta-type system. The macro has to stand at global scope, ahead of the addColumn and QFETCH that
// use the type.
Q_DECLARE_METATYPE(halyard::CodecValue)

namespace {

// Builds the arguments of "apply". URL and servers go in even when empty, but an empty name is
// left out, so the bridge falls back to its own description. Tests that need other keys change the
// returned map.
CodecMap applyArgs(const QString &url, const QStringList &servers, const QString &name = {})
{
    CodecList list;
    for (const QString &s : servers)
        list.emplace_back(s);
    CodecMap args{{CodecValue("dohUrl"), CodecValue(url)}, {CodecValue("servers"), CodecValue(list)}};
    if (!name.isEmpty())
        args.emplace(CodecValue("name"), CodecValue(name));
    return args;
}

// Both ends of one channel over a single messenger: `host` carries the bridge's handler and `app`
// makes the calls. The messenger is declared first, so it is built before the two channels that
// take it and destroyed after them.
struct Channel {
    LocalBinaryMessenger messenger;
    MethodChannel host{messenger, QStringLiteral("halyard/dns")};
    MethodChannel app{messenger, QStringLiteral("halyard/dns")};
    std::shared_ptr<DnsSettingsManager> manager;

    explicit Channel(std::shared_ptr<DnsSettingsManager> m) : manager(std::move(m))
    {
        DnsSettingsBridge::install(host, manager);
    }
    // Waits for the reply before returning, so a test can read the manager's state on the next
    // line. Failures come back as a response to inspect, and leaving out `args` sends an empty
    // value.
    MethodResponse call(const QString &method, const CodecValue &args = {})
    {
        return halyard::test::await(app.invokeMethod(method, args));
    }
};

const QString kQuad9 = QStringLiteral("https://dns.quad9.net/dns-query");

} // namespace

class TestDnsSettingsBridge : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void statusReflectsWhatIsSaved()
    {
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel channel(fake);
        auto empty = channel.call(QStringLiteral("status"));
        QVERIFY(empty.isSuccess());
        QVERIFY(*empty.value.find(QStringLiteral("enabled")) == CodecValue(false));
        QVERIFY(*empty.value.find(QStringLiteral("installed")) == CodecValue(false));
        // With nothing saved the key is still there, holding an empty string. These checks
        // dereference what find() returns, so a reply without the key would crash the test instead
        // of failing it.
        QVERIFY(*empty.value.find(QStringLiteral("url")) == CodecValue(QString()));

        fake->installed = true; // a configuration of another kind
        auto other = channel.call(QStringLiteral("status"));
        QVERIFY(*other.value.find(QStringLiteral("installed")) == CodecValue(true));
        QVERIFY(*other.value.find(QStringLiteral("url")) == CodecValue(QString()));

        fake->saved = DohSettings{kQuad9, {"9.9.9.9"}};
        fake->enabled = true;
        auto doh = channel.call(QStringLiteral("status"));
        QVERIFY(*doh.value.find(QStringLiteral("enabled")) == CodecValue(true));
        QVERIFY(*doh.value.find(QStringLiteral("url")) == CodecValue(kQuad9));

        // The saved settings and the enabled flag are still set here, so this also shows that a
        // load error takes precedence over them.
        fake->loadError = DnsSettingsError{"no access", "NEConfigurationErrorDomain", 5};
        auto failed = channel.call(QStringLiteral("status"));
        QVERIFY(failed.isError());
        QCOMPARE(failed.code, QStringLiteral("load_failed"));
        // "status" gives the bare description. "apply" adds domain and code to the same kind of
        // failure, as in "D [X 5]".
        QCOMPARE(failed.message, QStringLiteral("no access"));
    }

    void applySkipsWhatIsAlreadySavedAndSavesTheRest()
    {
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel channel(fake);
        QVERIFY(channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {"9.9.9.9", "149.112.112.112"})).isSuccess());
        QCOMPARE(fake->saves, 1);
        // The call carried no name, so this is the bridge's default description.
        QCOMPARE(fake->savedDescription, QStringLiteral("Halyard Secure DNS"));

        // Same URL, same servers in another order (and a duplicate): no save, no new prompt.
        QVERIFY(
            channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {"149.112.112.112", "9.9.9.9", "9.9.9.9"})).value ==
            CodecValue(true));
        QCOMPARE(fake->saves, 1);

        // One more server saves, with the given name.
        QVERIFY(channel
                    .call(QStringLiteral("apply"),
                          applyArgs(kQuad9, {"9.9.9.9", "149.112.112.112", "2620:fe::fe"}, "Quad9"))
                    .isSuccess());
        QCOMPARE(fake->saves, 2);
        QCOMPARE(fake->savedDescription, QStringLiteral("Quad9"));
        QCOMPARE(fake->saved->servers.size(), 3);

        // "disable" only opens the approval place; the saved configuration stays.
        QVERIFY(channel.call(QStringLiteral("disable")).value == CodecValue(true));
        QCOMPARE(fake->approvalsOpened, 1);
        QVERIFY(*channel.call(QStringLiteral("status")).value.find(QStringLiteral("url")) == CodecValue(kQuad9));
        // Having no place to open is a successful reply with the value false, not an error.
        fake->approvalPlaceExists = false;
        QVERIFY(channel.call(QStringLiteral("openSettings")).value == CodecValue(false));
    }

    void applyReportsLoadAndSaveFailuresWithDomainAndCode()
    {
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel channel(fake);
        // "apply" loads before it saves, so a load error ends the call with load_failed.
        fake->loadError = DnsSettingsError{"D", "X", 5};
        auto load = channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {}));
        QCOMPARE(load.code, QStringLiteral("load_failed"));
        QCOMPARE(load.message, QStringLiteral("D [X 5]"));

        // Without this reset the next call would fail on loading again and never get as far as the
        // save error.
        fake->loadError.reset();
        fake->saveError = DnsSettingsError{"denied", "NEConfigurationErrorDomain", 9};
        auto save = channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {}));
        QCOMPARE(save.code, QStringLiteral("save_failed"));
        QCOMPARE(save.message, QStringLiteral("denied [NEConfigurationErrorDomain 9]"));

        // A failed save that nevertheless left our URL in place counts as success.
        fake->keepRequestedUrlOnFailedSave = true;
        // saveError is still set, so this save fails too. The outcome depends on what is in place
        // afterwards, not on the save's own result.
        QVERIFY(channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {"9.9.9.9"})).isSuccess());
    }

    void removeAndItsFailures()
    {
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        // The fake holds `installed` and `saved` as separate fields, so a test that starts with a
        // configuration in place sets both by hand.
        fake->installed = true;
        fake->saved = DohSettings{kQuad9, {}};
        Channel channel(fake);
        fake->removeError = DnsSettingsError{"busy", "X", 1};
        QCOMPARE(channel.call(QStringLiteral("remove")).code, QStringLiteral("remove_failed"));
        fake->removeError.reset();
        QVERIFY(channel.call(QStringLiteral("remove")).isSuccess());
        QVERIFY(*channel.call(QStringLiteral("status")).value.find(QStringLiteral("installed")) == CodecValue(false));
        QVERIFY(channel.call(QStringLiteral("isSupported")).value == CodecValue(true));
    }

    // Qt Test pairs this table with the test of the same name without "_data" and runs that test
    // once per row, with a new fake each time.
    void malformedCallsGetTheirRepliesAndChangeNothing_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<CodecValue>("args");
        QTest::addColumn<QString>("code"); // empty: not implemented
        QTest::newRow("no arguments") << "apply" << CodecValue() << "bad_arguments";
        QTest::newRow("arguments not a map") << "apply" << CodecValue(CodecList{"x"}) << "bad_arguments";
        QTest::newRow("url missing") << "apply"
                                     << CodecValue(CodecMap{{CodecValue("servers"), CodecValue(CodecList{})}})
                                     << "bad_arguments";
        QTest::newRow("url a number") << "apply" << CodecValue(CodecMap{{CodecValue("dohUrl"), CodecValue(42)}})
                                      << "bad_arguments";
        // A string alone is not enough: the text must also be usable as a URL.
        QTest::newRow("url not a url") << "apply"
                                       << CodecValue(CodecMap{{CodecValue("dohUrl"), CodecValue("not a url at all")}})
                                       << "bad_arguments";
        QTest::newRow("unknown method") << "enable" << CodecValue() << "";
        // Method names match by exact case, so "Status" is as unknown as "enable".
        QTest::newRow("case differs") << "Status" << CodecValue() << "";
    }

    void malformedCallsGetTheirRepliesAndChangeNothing()
    {
        QFETCH(QString, method);
        QFETCH(CodecValue, args);
        QFETCH(QString, code);
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel channel(fake);
        const auto reply = channel.call(method, args);
        if (code.isEmpty()) {
            QVERIFY(reply.isNotImplemented());
        } else {
            QVERIFY(reply.isError());
            QCOMPARE(reply.code, code);
            // The five error rows share one message, whether the map, the key, its type or its
            // content is at fault.
            QCOMPARE(reply.message, QStringLiteral("dohUrl is required"));
        }
        QCOMPARE(fake->saves, 0);
        // Zero loads shows that the arguments are checked before the manager is asked for
        // anything.
        QCOMPARE(fake->loads, 0);
    }

    // Optional arguments of the wrong type count as absent: no servers and the default name. A
    // dohUrl of the wrong type refuses the call instead.
    void serversOfTheWrongTypeAreIgnored()
    {
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel channel(fake);
        const CodecMap args{{CodecValue("dohUrl"), CodecValue(kQuad9)},
                            {CodecValue("servers"), CodecValue("9.9.9.9")},
                            {CodecValue("name"), CodecValue(7)}};
        QVERIFY(channel.call(QStringLiteral("apply"), args).isSuccess());
        QVERIFY(fake->saved && fake->saved->servers.isEmpty());
        QCOMPARE(fake->savedDescription, QStringLiteral("Halyard Secure DNS"));
    }

    void theConfigurationFileRoundTripsAndSurvivesDamage()
    {
        // The "cfg" folder does not exist yet, so saving has to create it.
        const QString path = m_dir.filePath(QStringLiteral("cfg/dns-configuration.json"));
        {
            // The block ends this manager's life before the next one is made, so what is read back
            // can only come from the file.
            auto file = std::make_shared<FileDnsSettingsManager>(path);
            Channel channel(file);
            QVERIFY(channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {"9.9.9.9"}, "Quad9")).isSuccess());
            // Nothing approves it here: never reported enabled, no approval place yet.
            QVERIFY(*channel.call(QStringLiteral("status")).value.find(QStringLiteral("enabled")) == CodecValue(false));
            QVERIFY(channel.call(QStringLiteral("disable")).value == CodecValue(false));
        }
        FileDnsSettingsManager reread(path);
        // load() yields an optional error, so `!` means it succeeded. The accessors below answer
        // from the last load, which is why each change to the file is followed by another one.
        QVERIFY(!halyard::test::await(reread.load()));
        QVERIFY(reread.hasConfiguration());
        QCOMPARE(reread.dohSettings()->serverUrl, kQuad9);
        QCOMPARE(reread.dohSettings()->servers, QStringList{"9.9.9.9"});
        QCOMPARE(reread.localizedDescription(), QStringLiteral("Quad9"));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));

        // A damaged file is a configuration we do not understand: installed, no URL.
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The object is cut off before its closing brace, so it is not valid JSON at all.
        damaged.write("{\"kind\": \"doh\", \"server_url\": 5");
        damaged.close();
        QVERIFY(!halyard::test::await(reread.load()));
        QVERIFY(reread.hasConfiguration());
        QVERIFY(!reread.dohSettings());

        QVERIFY(!halyard::test::await(reread.remove()));
        QVERIFY(!QFileInfo::exists(path));
        // A missing file loads without error and means no configuration. A damaged one also loads
        // without error but counts as a configuration without settings.
        QVERIFY(!halyard::test::await(reread.load()));
        QVERIFY(!reread.hasConfiguration());
    }

    // Something other than a regular file where the configuration belongs
    // is a read failure, reported at once: a FIFO used to hang the reader.
    void aFifoOrFolderInPlaceOfTheFileIsAReadFailure()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("fifo-dns-configuration.json"));
        // Opening a FIFO for reading normally blocks until a writer opens it, and there is none
        // here. mkfifo takes the path in the file system's encoding and returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString folder = m_dir.filePath(QStringLiteral("folder-dns-configuration.json"));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &path : {fifo, folder}) {
            FileDnsSettingsManager manager(path);
            const auto failure = halyard::test::await(manager.load());
            // This check must come before the next one, which dereferences the optional; a failed
            // QVERIFY2 returns from the test.
            QVERIFY2(failure, qPrintable(path));
            QVERIFY2(failure->description.contains(QStringLiteral("not a regular file")),
                     qPrintable(failure->description));
            QVERIFY(!manager.hasConfiguration());
        }
    }

    // "engine": true saves the resolver as reached through Halyard's engine;
    // the file keeps it, and the same resolver with or without the engine is
    // a different hand-over.
    void throughTheEngineIsSavedAndTellsHandOversApart()
    {
        const QString path = m_dir.filePath(QStringLiteral("engine/dns-configuration.json"));
        auto file = std::make_shared<FileDnsSettingsManager>(path);
        Channel channel(file);
        CodecMap args = applyArgs(kQuad9, {});
        args.emplace(CodecValue("engine"), CodecValue(true));
        QVERIFY(channel.call(QStringLiteral("apply"), args).isSuccess());
        FileDnsSettingsManager reread(path);
        QVERIFY(!halyard::test::await(reread.load()));
        QVERIFY(reread.dohSettings()->throughEngine);
        QCOMPARE(reread.dohSettings()->serverUrl, kQuad9);

        // URL and servers are the same as before and only the flag is gone, yet the file has to
        // change.
        QVERIFY(channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {})).isSuccess());
        QVERIFY(!halyard::test::await(reread.load()));
        QVERIFY(!reread.dohSettings()->throughEngine);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Looks at the raw text because a stored false would read back the same as a missing key.
        QVERIFY(!saved.readAll().contains("through_engine"));

        // A flag of another type is no flag.
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel faked(fake);
        CodecMap odd = applyArgs(kQuad9, {});
        odd.emplace(CodecValue("engine"), CodecValue("yes"));
        QVERIFY(faked.call(QStringLiteral("apply"), odd).isSuccess());
        QVERIFY(!fake->dohSettings()->throughEngine);
        // Counts from here: the saved settings lack the engine flag, so the first call with `args`
        // adds one save and the identical second call adds none.
        const int saves = fake->saves;
        QVERIFY(faked.call(QStringLiteral("apply"), args).isSuccess());
        QCOMPARE(fake->saves, saves + 1);
        QVERIFY(faked.call(QStringLiteral("apply"), args).isSuccess());
        QCOMPARE(fake->saves, saves + 1);
    }

    // A DoT server outside the catalogue is saved by its name and the
    // addresses looked up for it, with no URL; it needs both.
    void aDotServerIsSavedByItsNameAndAddresses()
    {
        const QString path = m_dir.filePath(QStringLiteral("dot/dns-configuration.json"));
        auto file = std::make_shared<FileDnsSettingsManager>(path);
        Channel channel(file);
        // A name without addresses is refused before anything is written, so the file must not
        // exist afterwards.
        const CodecMap noServers{{CodecValue("dotHost"), CodecValue("dot.example.net")}};
        const auto refused = channel.call(QStringLiteral("apply"), noServers);
        QCOMPARE(refused.code, QStringLiteral("bad_arguments"));
        QVERIFY(!QFileInfo::exists(path));

        CodecMap args = applyArgs(QString(), {"192.0.2.7", "2001:db8::7"}, "Halyard Secure DNS (dot.example.net)");
        // applyArgs puts dohUrl in even when it is empty; erasing it leaves dotHost as the only
        // way the server is named.
        args.erase(CodecValue("dohUrl"));
        args.emplace(CodecValue("dotHost"), CodecValue("dot.example.net"));
        QVERIFY(channel.call(QStringLiteral("apply"), args).isSuccess());
        // "status" has no URL to show for a DoT server, so it reports an empty one although a
        // configuration is saved.
        QVERIFY(*channel.call(QStringLiteral("status")).value.find(QStringLiteral("url")) == CodecValue(QString()));
        FileDnsSettingsManager reread(path);
        QVERIFY(!halyard::test::await(reread.load()));
        QCOMPARE(reread.dohSettings()->dotHost, QStringLiteral("dot.example.net"));
        QCOMPARE(reread.dohSettings()->serverUrl, QString());
        QCOMPARE(reread.dohSettings()->servers, (QStringList{"192.0.2.7", "2001:db8::7"}));

        // A catalogue resolver afterwards leaves no DoT name behind.
        QVERIFY(channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {"9.9.9.9"})).isSuccess());
        QVERIFY(!halyard::test::await(reread.load()));
        QCOMPARE(reread.dohSettings()->dotHost, QString());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // An empty name left in the file would pass the dotHost check above, so the key itself is
        // looked for.
        QVERIFY(!saved.readAll().contains("dot_host"));

        // The same server again is in place already: no save, so no prompt.
        auto fake = std::make_shared<FakeDnsSettingsManager>();
        Channel faked(fake);
        QVERIFY(faked.call(QStringLiteral("apply"), args).isSuccess());
        QVERIFY(faked.call(QStringLiteral("apply"), args).isSuccess());
        QCOMPARE(fake->saves, 1);
    }

    void anUnwritableConfigurationFolderIsASaveFailure()
    {
        // A plain file stands where the parent folder should be, so creating anything below it
        // fails even for root, whom permission bits would not stop.
        QFile blocker(m_dir.filePath(QStringLiteral("plain-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto file = std::make_shared<FileDnsSettingsManager>(blocker.fileName() + QStringLiteral("/dns.json"));
        Channel channel(file);
        const auto reply = channel.call(QStringLiteral("apply"), applyArgs(kQuad9, {}));
        // save_failed and not load_failed: a path that cannot exist still loads as no
        // configuration, and the call fails when it writes.
        QCOMPARE(reply.code, QStringLiteral("save_failed"));
        QVERIFY(reply.message.endsWith(QStringLiteral("[HalyardDnsConfiguration 2]")));
    }
};

// Runs without a display but with a core application object. The class is declared in a .cpp file,
// so its moc output has to be included below for the slots to be found and linked.
QTEST_GUILESS_MAIN(TestDnsSettingsBridge)
#include "test_dns_settings_bridge.moc"
