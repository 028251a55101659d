/*
 * Reads and writes compatibility profiles and the attempts made with them as JSON, and ranks
 * profiles for a network. Reading a profile insists on an id and fills other missing members with
 * defaults, while reading an attempt also forgives members of the wrong type. The JSON type keeps
 * insertion order, so the order of the assignments in each toJson() is the order of the members in
 * the output.
 */
#include "models/compat_profile.h"

#include "models/json_read.h"

#include <QCoreApplication>

namespace halyard {

QString CompatibilityProfile::displayName() const
{
    // The app's translator answers a key it has and returns any other text
    // as it came: a profile the tables do not know keeps its own name.
    const QByteArray key = QStringLiteral("profileName_%1").arg(id).toUtf8();
    // For the id "default_safe" the key looked up is "profileName_default_safe"; getting the key
    // itself back means there is no translation.
    const QString text = QCoreApplication::translate("CompatibilityProfile", key.constData());
    return text == QLatin1String(key) ? name : text;
}

using Json = nlohmann::ordered_json;

Json ProfileDnsConfig::toJson() const
{
    Json json = Json::object();
    json["mode"] = dnsProfileModeName(mode).toStdString();
    json["resolver"] = resolver.toStdString();
    return json;
}

ProfileDnsConfig ProfileDnsConfig::fromJson(const Json &json)
{
    ProfileDnsConfig config;
    const QString mode = json_read::text(json, "mode").value_or(QString());
    // A name that matches none of these leaves the default mode in place. A mode added to the enum
    // must be listed here too, or it is read back as the default.
    for (const auto candidate : {DnsProfileMode::system, DnsProfileMode::doh, DnsProfileMode::dot}) {
        if (mode == dnsProfileModeName(candidate))
            config.mode = candidate;
    }
    config.resolver = json_read::text(json, "resolver").value_or(config.resolver);
    return config;
}

int CompatibilityProfile::matchScore(const std::optional<QString> &countryCode) const
{
    // With priority 10 and country "DE", a network in "DE" scores 60 and one in "FR" scores 10;
    // without a country the profile scores 11 on both. A profile for another country is therefore
    // ranked lower, not excluded, and a general one beats it by one point at equal priority.
    int score = priority;
    if (country && countryCode && *country == *countryCode)
        score += 50;
    if (!country)
        score += 1;
    return score;
}

Json CompatibilityProfile::toJson() const
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    // Left out when there is none, since a missing country is what fromJson() reads as "applies
    // everywhere".
    if (country)
        json["country"] = country->toStdString();
    json["description_key"] = descriptionKey.toStdString();
    json["dns"] = dns.toJson();
    Json tests = Json::array();
    for (const auto &test : this->tests)
        tests.push_back(test.toStdString());
    json["tests"] = tests;
    json["priority"] = priority;
    return json;
}

CompatibilityProfile CompatibilityProfile::fromJson(const Json &json)
{
    CompatibilityProfile profile;
    const auto id = json_read::text(json, "id");
    if (!id)
        throw JsonShapeError("a compatibility profile needs an \"id\"");
    profile.id = *id;
    // Falls back to the id, which must therefore be set first.
    profile.name = json_read::text(json, "name").value_or(profile.id);
    profile.country = json_read::text(json, "country");
    profile.descriptionKey = json_read::text(json, "description_key").value_or(profile.descriptionKey);
    if (const Json *dns = json_read::object(json, "dns"))
        profile.dns = ProfileDnsConfig::fromJson(*dns);
    profile.tests = json_read::textList(json, "tests").value_or(QStringList());
    // Priorities far beyond any real ranking are held where adding the
    // country bonus cannot overflow.
    profile.priority = int(json_read::integer(json, "priority", -1'000'000, 1'000'000).value_or(0));
    profile.signature = json_read::text(json, "signature");
    return profile;
}

const CompatibilityProfile &CompatibilityProfile::builtInDefault()
{
    // Built once, on the first call, and shared by all callers, so the returned reference does not
    // dangle when a caller keeps it.
    static const CompatibilityProfile profile = [] {
        CompatibilityProfile p;
        p.id = QStringLiteral("default_safe");
        p.name = QStringLiteral("Default Safe");
        p.descriptionKey = QStringLiteral("profileDefaultDescription");
        p.dns = ProfileDnsConfig{DnsProfileMode::doh, QStringLiteral("quad9")};
        p.tests = QStringList{QStringLiteral("dns_resolution"), QStringLiteral("https_reachability")};
        p.priority = 0;
        return p;
    }();
    return profile;
}

Json ProfileAttempt::toJson() const
{
    Json json = Json::object();
    json["profile_id"] = profileId.toStdString();
    json["profile_name"] = profileName.toStdString();
    json["success"] = success;
    json["score"] = score;
    json["tested_at"] = testedAt.toIsoText().toStdString();
    return json;
}

ProfileAttempt ProfileAttempt::fromJson(const Json &json)
{
    ProfileAttempt attempt;
    // Read outside the lenient helper below, so an id of the wrong type is an error just like a
    // missing one.
    const auto id = json_read::text(json, "profile_id");
    if (!id)
        throw JsonShapeError("an attempt needs a \"profile_id\"");
    attempt.profileId = *id;
    // The rest is read leniently: one damaged member of a stored attempt
    // should not cost the whole entry.
    auto lenient = [](auto read) {
        try {
            return read();
        } catch (const JsonShapeError &) {
            // The readers return optionals, so this is an empty one, and the value_or() at each
            // call then supplies the default. Other exceptions still pass through.
            return decltype(read())();
        }
    };
    attempt.profileName = lenient([&] { return json_read::text(json, "profile_name"); }).value_or(QString());
    attempt.success = lenient([&] { return json_read::boolean(json, "success"); }).value_or(false);
    attempt.score = int(lenient([&] { return json_read::integer(json, "score", 0, 100); }).value_or(0));
    const auto testedAt = lenient([&] { return json_read::text(json, "tested_at"); });
    // A missing, misshapen or unparsable time all end up empty here and become the current time,
    // so a damaged entry gets a new time on each reading.
    const auto parsed = testedAt ? LocalTime::parse(*testedAt) : std::nullopt;
    attempt.testedAt = parsed ? *parsed : LocalTime::now();
    return attempt;
}

} // namespace halyard
