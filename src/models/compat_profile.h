#pragma once

#include "models/dns_config.h"
#include "models/local_time.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace halyard {

// How a compatibility profile resolves: the DNS transport and a resolver id
// from the resolver catalogue.
struct ProfileDnsConfig {
    DnsProfileMode mode = DnsProfileMode::doh;
    QString resolver = QStringLiteral("quad9");

    nlohmann::ordered_json toJson() const;
    // A missing or unknown mode means DoH, a missing resolver Quad9.
    static ProfileDnsConfig fromJson(const nlohmann::ordered_json &json);
};

// A named recipe for getting encrypted DNS through on a difficult network.
struct CompatibilityProfile {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    // What a person reads: the name in the UI language where the tables
    // have it; `name` itself (stored, exported) stays as the catalogue says.
    Q_PROPERTY(QString name READ displayName)
    // Empty when the profile applies everywhere.
    Q_PROPERTY(QString country READ countryText)
    Q_PROPERTY(QString descriptionKey MEMBER descriptionKey)
    // The DNS transport's name and the resolver id.
    Q_PROPERTY(QString mode READ modeName)
    Q_PROPERTY(QString resolver READ resolver)
    Q_PROPERTY(QStringList tests MEMBER tests)
    Q_PROPERTY(int priority MEMBER priority)

public:
    QString id;
    QString name;
    std::optional<QString> country; // none: applies everywhere
    QString descriptionKey = QStringLiteral("profileGenericDescription");
    ProfileDnsConfig dns;
    QStringList tests; // empty: the auto-fix default retest set
    int priority = 0;
    std::optional<QString> signature; // carried, never written back

    // Priority, +50 for the network's own country, +1 for a profile that
    // applies everywhere. Country codes compare exactly.
    int matchScore(const std::optional<QString> &countryCode) const;

    QString displayName() const;
    QString countryText() const { return country.value_or(QString()); }
    QString modeName() const { return dnsProfileModeName(dns.mode); }
    QString resolver() const { return dns.resolver; }

    nlohmann::ordered_json toJson() const;
    // Throws JsonShapeError when "id" is missing or a member has the wrong type.
    static CompatibilityProfile fromJson(const nlohmann::ordered_json &json);

    // "default_safe": used whenever nothing else is available or an unknown
    // id is asked for.
    static const CompatibilityProfile &builtInDefault();
};

// One try of one profile by an auto-fix run.
struct ProfileAttempt {
    Q_GADGET
    Q_PROPERTY(QString profileId MEMBER profileId)
    Q_PROPERTY(QString profileName MEMBER profileName)
    Q_PROPERTY(bool success MEMBER success)
    Q_PROPERTY(int score MEMBER score)
    Q_PROPERTY(QDateTime testedAt READ testedAtTime)

public:
    QString profileId;
    QString profileName;
    bool success = false;
    int score = 0; // 0..100
    LocalTime testedAt;

    QDateTime testedAtTime() const { return testedAt.dateTime; }

    nlohmann::ordered_json toJson() const;
    // Throws JsonShapeError only when "profile_id" is not a text; every other
    // damaged member reads as its default ("tested_at": the time of reading).
    static ProfileAttempt fromJson(const nlohmann::ordered_json &json);
};

} // namespace halyard
