/*
 * Checks how DNS settings choose a provider, work out the addresses in effect and survive a trip
 * through JSON, along with a few small engine values. The provider id is looked up in a fixed
 * catalogue, custom addresses can override the provider's in custom mode, and the JSON form stores
 * the outcome of that choice. Reading back has two kinds of fallback, one for a single unknown
 * value and one for a record of the wrong shape. Each slot builds its own values, so nothing
 * carries over between them.
 */
#include "models/dns_config.h"
#include "models/engine_state.h"

#include <QtTest>

using namespace halyard;
using json = nlohmann::ordered_json;

class TestDnsConfig : public QObject {
    Q_OBJECT

private slots:
    void catalogueOrderAndLookup()
    {
        const auto &entries = DnsProvider::catalogue();
        // The order matters, because the first entry is also the fallback for unknown ids.
        QCOMPARE(entries.size(), size_t(3));
        QCOMPARE(entries[0].id, QStringLiteral("quad9"));
        QCOMPARE(entries[1].id, QStringLiteral("cloudflare"));
        QCOMPARE(entries[2].id, QStringLiteral("google"));
        for (const auto &entry : entries) {
            QVERIFY(entry.dohUrl.startsWith(QStringLiteral("https://")));
            QVERIFY(entry.dohUrl.endsWith(QStringLiteral("/dns-query")));
            // Compares addresses, not contents: the lookup must return a reference to the
            // catalogue entry itself, not to a copy.
            QCOMPARE(&DnsProvider::byId(entry.id), &entry);
        }
        // Ids are matched with case, so "Google" is unknown and gives quad9, as an empty id does.
        QCOMPARE(DnsProvider::byId(QStringLiteral("Google")).id, QStringLiteral("quad9"));
        QCOMPARE(DnsProvider::byId(QString()).id, QStringLiteral("quad9"));
    }

    void unknownProviderBehavesAsQuad9()
    {
        DnsSettings settings;
        // An id outside the catalogue, such as one stored from elsewhere, must still give working
        // addresses. The fallback happens on lookup and does not rewrite the stored id, so saving
        // the settings does not lose it.
        settings.providerId = QStringLiteral("opendns");
        QCOMPARE(settings.provider().name, QStringLiteral("Quad9"));
        QCOMPARE(settings.effectiveDohUrl(), QStringLiteral("https://dns.quad9.net/dns-query"));
        QCOMPARE(settings.effectiveDotHost(), QStringLiteral("dns.quad9.net"));
        // The unknown id itself is kept as stored.
        QCOMPARE(QString::fromStdString(settings.toJson()["provider"].get<std::string>()), QStringLiteral("opendns"));
    }

    // The URL and the host fall back separately. In custom mode an empty one takes the provider's
    // value while the other keeps its custom value; in the other modes both custom values are
    // ignored even when set.
    void effectiveValues_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("customUrl");
        QTest::addColumn<QString>("customHost");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        const QString cfUrl = QStringLiteral("https://cloudflare-dns.com/dns-query");
        const QString cfHost = QStringLiteral("cloudflare-dns.com");
        const QString myUrl = QStringLiteral("https://doh.example/q");
        const QString myHost = QStringLiteral("dot.example");
        QTest::newRow("custom, both set") << int(DnsMode::custom) << myUrl << myHost << myUrl << myHost;
        QTest::newRow("custom, empty url") << int(DnsMode::custom) << QString() << myHost << cfUrl << myHost;
        QTest::newRow("custom, empty host") << int(DnsMode::custom) << myUrl << QString() << myUrl << cfHost;
        QTest::newRow("doh ignores custom") << int(DnsMode::doh) << myUrl << myHost << cfUrl << cfHost;
        QTest::newRow("dot ignores custom") << int(DnsMode::dot) << myUrl << myHost << cfUrl << cfHost;
    }
    void effectiveValues()
    {
        QFETCH(int, mode);
        QFETCH(QString, customUrl);
        QFETCH(QString, customHost);
        QFETCH(QString, url);
        QFETCH(QString, host);
        // The mode column is an int, cast back to the enum here. Provider cloudflare is not the
        // default, so a value taken from the fallback provider by mistake would be seen.
        const DnsSettings settings = DnsSettings{}.copyWith({.mode = DnsMode(mode),
                                                             .providerId = QStringLiteral("cloudflare"),
                                                             .customDohUrl = customUrl,
                                                             .customDotHost = customHost});
        QCOMPARE(settings.effectiveDohUrl(), url);
        QCOMPARE(settings.effectiveDotHost(), host);
    }

    void toJsonKeyOrderAndEffectiveValues()
    {
        DnsSettings settings =
            DnsSettings{}.copyWith({.providerId = QStringLiteral("cloudflare"), .fallbackEnabled = false});
        // Servers are set directly on the settings, and the copy test below checks that copyWith
        // carries them along.
        settings.servers = {QStringLiteral("1.1.1.1")};
        // The text is compared as a whole, which works because the JSON type keeps keys in the
        // order they were added; a sorting type would break this. Doh_url and dot_host are the
        // values in effect, although no custom address was set.
        QCOMPARE(QString::fromStdString(settings.toJson().dump()),
                 QStringLiteral(R"({"mode":"doh","provider":"cloudflare",)"
                                R"("doh_url":"https://cloudflare-dns.com/dns-query",)"
                                R"("dot_host":"cloudflare-dns.com","servers":["1.1.1.1"],)"
                                R"("cache":true,"fallback":false,"hijack_detection":true})"));
        const DnsSettings back = DnsSettings::fromJson(settings.toJson());
        QCOMPARE(back.mode, DnsMode::doh);
        // The trip is not an exact copy. The custom fields were empty before and now hold the
        // provider's addresses, since those were written out. Doh mode ignores them, but a later
        // switch to custom mode would use them.
        QCOMPARE(back.customDohUrl, QStringLiteral("https://cloudflare-dns.com/dns-query"));
        QCOMPARE(back.customDotHost, QStringLiteral("cloudflare-dns.com"));
        QCOMPARE(back.servers, settings.servers);
        QCOMPARE(back.fallbackEnabled, false);
    }

    void copyWithKeepsServersAndUnchangedFields()
    {
        DnsSettings settings;
        settings.servers = {QStringLiteral("9.9.9.9")};
        settings.cacheEnabled = false;
        // Fields left out of the initializer keep the value of the original, not the default:
        // caching stays off here although it is on by default.
        const DnsSettings copy = settings.copyWith({.mode = DnsMode::dot});
        QCOMPARE(copy.mode, DnsMode::dot);
        QCOMPARE(copy.servers, settings.servers);
        QCOMPARE(copy.cacheEnabled, false);
        QCOMPARE(copy.providerId, QStringLiteral("quad9"));
    }

    // Two fallbacks must be kept apart. A missing, null or unknown mode reads as system and the
    // other fields are still used. A field of the wrong JSON type discards the whole record and
    // gives the defaults, whose mode is doh.
    void fromJsonFallbacks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("cache");
        QTest::newRow("empty object: mode system") << "{}" << int(DnsMode::system) << "quad9" << true;
        // Mode names are matched with case, so this is unknown text and not a wrong type, and
        // leads to system.
        QTest::newRow("unknown mode") << R"({"mode":"DoH"})" << int(DnsMode::system) << "quad9" << true;
        QTest::newRow("null mode and provider")
            << R"({"mode":null,"provider":null,"cache":null})" << int(DnsMode::system) << "quad9" << true;
        QTest::newRow("dot") << R"({"mode":"dot","provider":"google","cache":false})" << int(DnsMode::dot) << "google"
                             << false;
        // Wrong JSON types: a record we never wrote reads as the defaults (doh).
        QTest::newRow("flag as text") << R"({"mode":"dot","cache":"false"})" << int(DnsMode::doh) << "quad9" << true;
        QTest::newRow("mode as number") << R"({"mode":2})" << int(DnsMode::doh) << "quad9" << true;
        QTest::newRow("servers not list")
            << R"({"mode":"dot","servers":"1.1.1.1"})" << int(DnsMode::doh) << "quad9" << true;
        // The list elements are checked too, so one number among the servers is enough to reject
        // the record.
        QTest::newRow("server not text") << R"({"mode":"dot","servers":[1]})" << int(DnsMode::doh) << "quad9" << true;
        QTest::newRow("provider as object")
            << R"({"mode":"dot","provider":{}})" << int(DnsMode::doh) << "quad9" << true;
        QTest::newRow("not an object") << "[1,2]" << int(DnsMode::doh) << "quad9" << true;
    }
    void fromJsonFallbacks()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(QString, provider);
        QFETCH(bool, cache);
        // Parsing throws on invalid JSON, so each row must be well-formed text; just its shape and
        // types vary.
        const DnsSettings settings = DnsSettings::fromJson(json::parse(text.toStdString()));
        QCOMPARE(settings.mode, DnsMode(mode));
        QCOMPARE(settings.providerId, provider);
        QCOMPARE(settings.cacheEnabled, cache);
        // No row supplies custom addresses, and the rows with servers are rejected, so both must
        // be empty throughout.
        QVERIFY(settings.customDohUrl.isEmpty());
        QVERIFY(settings.servers.isEmpty());
    }

    void modeKeys()
    {
        // The label key names a translation, while the plain name is the form stored in JSON.
        QCOMPARE(dnsModeLabelKey(DnsMode::custom), QStringLiteral("dnsModeCustom"));
        QCOMPARE(dnsModeName(DnsMode::dot), QStringLiteral("dot"));
    }

    // Engine values that live beside the DNS records.
    void failureModeIsExactMatch()
    {
        QCOMPARE(failureModeFromId(QStringLiteral("fail_closed")), FailureMode::failClosed);
        // Text that does not match exactly, including an empty id, gives failOpen, so a misspelt
        // setting ends up in the open mode without an error.
        QCOMPARE(failureModeFromId(QStringLiteral("FAIL_CLOSED")), FailureMode::failOpen);
        QCOMPARE(failureModeFromId(QString()), FailureMode::failOpen);
        QCOMPARE(failureModeId(FailureMode::failClosed), QStringLiteral("fail_closed"));
    }

    void networkCacheKey()
    {
        NetworkInfo info;
        info.transport = TransportType::wifi;
        QCOMPARE(info.cacheKey(), QStringLiteral("wifi:??"));
        const NetworkInfo learnt = info.copyWith(QStringLiteral("TR"));
        QCOMPARE(learnt.cacheKey(), QStringLiteral("wifi:TR"));
        // Calling copyWith without an argument keeps the known country and does not clear it.
        QCOMPARE(learnt.copyWith().country, std::optional<QString>(QStringLiteral("TR")));
        NetworkInfo wired;
        wired.transport = TransportType::ethernet;
        QCOMPARE(wired.cacheKey(), QStringLiteral("ethernet:??"));
    }

    void engineStateTexts()
    {
        QCOMPARE(engineStateName(EngineState::preparing), QStringLiteral("preparing"));
        QCOMPARE(engineStateLabelKey(EngineState::error), QStringLiteral("engineError"));
        QCOMPARE(EngineStartFailure(QStringLiteral("x")).toString(), QStringLiteral("x"));
        // The message has to come out the same through what(), which carries it as UTF-8 bytes for
        // code that handles plain C++ exceptions.
        QCOMPARE(QString::fromUtf8(EngineStartFailure(QStringLiteral("x")).what()), QStringLiteral("x"));
    }
};

QTEST_GUILESS_MAIN(TestDnsConfig)
#include "test_dns_config.moc"
