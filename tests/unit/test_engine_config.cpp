#include "models/engine_config.h"

#include <QtTest>

using namespace halyard;
using Json = nlohmann::ordered_json;

class TestEngineConfig : public QObject {
    Q_OBJECT

    static std::vector<std::string> keys(const Json &json)
    {
        std::vector<std::string> names;
        for (auto it = json.begin(); it != json.end(); ++it)
            names.push_back(it.key());
        return names;
    }

private slots:
    void emptyConfigurationStillCarriesEveryKey()
    {
        const Json json = EngineConfig{}.toJson();
        const std::vector<std::string> expected{"dns",    "profile",      "blocklists", "domain_rules",
                                                "tables", "failure_mode", "auto_start", "detailed_log"};
        QVERIFY(keys(json) == expected);
        QVERIFY(json["blocklists"].is_array() && json["blocklists"].empty());
        QVERIFY(json["domain_rules"].is_array() && json["domain_rules"].empty());
        QVERIFY(json["tables"].is_object() && json["tables"].empty());
        QCOMPARE(json["failure_mode"], Json("fail_open"));
        QCOMPARE(json["auto_start"], Json(false));
        QCOMPARE(json["detailed_log"], Json(false));
    }

    void valuesKeepTheirOwnFormsAndOrder()
    {
        EngineConfig config;
        config.dns = config.dns.copyWith({.providerId = QStringLiteral("cloudflare")});
        config.profile.id = QStringLiteral("tr_strict");
        config.profile.country = QStringLiteral("TR");
        // Enabled in this order, not declaration order.
        config.blocklists = {BlockCategory::cryptoMining, BlockCategory::malware};
        config.domainRules = {{QStringLiteral("b.example"), RuleAction::allow, QStringLiteral("user")},
                              {QStringLiteral("a.example"), RuleAction::block, QStringLiteral("list")}};
        config.tables[QStringLiteral("zeta")] = QStringLiteral("/t/zeta.txt");
        config.tables[QStringLiteral("alpha")] = QStringLiteral("/t/alpha.txt");
        config.failureMode = FailureMode::failClosed;
        config.autoStart = true;
        config.detailedLog = true;

        const Json json = config.toJson();
        QCOMPARE(json["dns"], config.dns.toJson());
        QCOMPARE(json["profile"], config.profile.toJson());
        QCOMPARE(json["blocklists"], Json::parse(R"(["crypto_mining","malware"])"));
        QCOMPARE(json["domain_rules"].size(), std::size_t(2));
        QCOMPARE(json["domain_rules"][0], config.domainRules[0].toJson());
        QCOMPARE(json["domain_rules"][1], config.domainRules[1].toJson());
        QCOMPARE(json["tables"].dump(), std::string(R"({"zeta":"/t/zeta.txt","alpha":"/t/alpha.txt"})"));
        QCOMPARE(json["failure_mode"], Json("fail_closed"));
        QCOMPARE(json["auto_start"], Json(true));
        QCOMPARE(json["detailed_log"], Json(true));
    }
};

QTEST_GUILESS_MAIN(TestEngineConfig)
#include "test_engine_config.moc"
