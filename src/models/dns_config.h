#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace halyard {

// One entry of the fixed resolver catalogue.
struct DnsProvider {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString dohUrl MEMBER dohUrl)
    Q_PROPERTY(QString dotHost MEMBER dotHost)
    Q_PROPERTY(QStringList ipv4 MEMBER ipv4)
    Q_PROPERTY(QStringList ipv6 MEMBER ipv6)
    Q_PROPERTY(QString descriptionKey MEMBER descriptionKey)
    Q_PROPERTY(QString privacyUrl MEMBER privacyUrl)
    Q_PROPERTY(QString operatorName MEMBER operatorName)

public:
    QString id;
    QString name;
    QString dohUrl;
    QString dotHost;
    QStringList ipv4;
    QStringList ipv6;
    QString descriptionKey;
    QString privacyUrl;
    QString operatorName;

    // Quad9, Cloudflare, Google — always in this order (screens, benchmark).
    static const std::vector<DnsProvider> &catalogue();
    // Exact, case-sensitive lookup; an unknown id (an old stored record, say)
    // falls back to the first entry so it behaves as "quad9" everywhere.
    static const DnsProvider &byId(const QString &id);

    bool operator==(const DnsProvider &other) const = default;
};

enum class DnsMode { system, doh, dot, custom };

QString dnsModeName(DnsMode mode);
// "dnsModeSystem", ...; the description key is this plus "Description".
QString dnsModeLabelKey(DnsMode mode);

// The DNS mode a compatibility profile asks for.
enum class DnsProfileMode { system, doh, dot };

QString dnsProfileModeName(DnsProfileMode mode);

// Fields left empty keep the current value.
struct DnsSettingsChanges {
    std::optional<DnsMode> mode = std::nullopt;
    std::optional<QString> providerId = std::nullopt;
    std::optional<QString> customDohUrl = std::nullopt;
    std::optional<QString> customDotHost = std::nullopt;
    std::optional<bool> cacheEnabled = std::nullopt;
    std::optional<bool> fallbackEnabled = std::nullopt;
    std::optional<bool> hijackDetection = std::nullopt;
};

struct DnsSettings {
    DnsMode mode = DnsMode::doh;
    QString providerId = QStringLiteral("quad9");
    QString customDohUrl;  // empty: not set
    QString customDotHost; // empty: not set
    QStringList servers;   // carried and stored, never changed here
    bool cacheEnabled = true;
    bool fallbackEnabled = true;
    bool hijackDetection = true;

    const DnsProvider &provider() const { return DnsProvider::byId(providerId); }
    QString effectiveDohUrl() const;
    QString effectiveDotHost() const;

    DnsSettings copyWith(const DnsSettingsChanges &changes) const;

    // Writes the effective URL and host, so a restart finds them in the custom
    // fields. Key order is part of the stored form.
    nlohmann::ordered_json toJson() const;
    // Tolerant: missing keys take their documented fallbacks; a record holding a
    // value of the wrong JSON type was not written by us and reads as the
    // defaults as a whole, rather than as a half-trusted mix.
    static DnsSettings fromJson(const nlohmann::ordered_json &json);
};

} // namespace halyard
