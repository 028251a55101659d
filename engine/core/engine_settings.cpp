/*
 * Turns the app's JSON configuration into the settings the engine runs on, above all the ordered
 * list of encrypted resolvers. fromConfig first settles the mode and resolver from the user's DNS
 * settings and the network profile, then builds the first upstream from the catalogue or from the
 * user's own text, and adds the rest of the catalogue behind it when fallback is on. Rules,
 * switches and blocklist tables are read after that. A custom resolver that does not parse ends
 * the reading with a text for the user, whereas a damaged rule or a table path of the wrong type
 * is skipped.
 */
#include "core/engine_settings.h"

#include "models/compat_profile.h"
#include "models/dns_config.h"
#include "models/json_read.h"
#include "models/protection_rules.h"
#include "platform/asset_reader.h"

#include <QHostAddress>
#include <QUrl>

#include <map>

namespace halyard::engine {

namespace {

using Json = nlohmann::ordered_json;

// Tables of the user's own count as trackers, since nothing says that they list threats.
BlockKind kindOf(BlockCategory category)
{
    switch (category) {
    case BlockCategory::malware:
    case BlockCategory::phishing:
    case BlockCategory::cryptoMining: return BlockKind::threat;
    case BlockCategory::ads:
    case BlockCategory::custom: break;
    }
    return BlockKind::tracker;
}

// Table id -> category, from the blocklist catalogue that ships with us. A
// table the catalogue does not know is one the user added: "custom".
const std::map<QString, BlockCategory> &catalogueCategories()
{
    // Read once, on first use, and kept for the life of the process. A missing or unreadable index
    // leaves the map empty for good, and every table then counts as "custom".
    static const std::map<QString, BlockCategory> categories = [] {
        std::map<QString, BlockCategory> result;
        const auto text = AssetReader().read(QStringLiteral("assets/blocklists/index.json"));
        if (!text)
            return result;
        // With exceptions off, broken JSON comes back as a discarded value. That is no object, so
        // it takes the same way out as a missing "lists".
        const Json index = Json::parse(text->constData(), text->constData() + text->size(), nullptr, false);
        const auto lists = index.is_object() ? index.find("lists") : index.end();
        if (lists == index.end() || !lists->is_array())
            return result;
        for (const Json &row : *lists) {
            const auto id = json_read::text(row, "id");
            const auto category = json_read::text(row, "category");
            // emplace keeps the first row when an id appears twice.
            if (id && category)
                result.emplace(*id, blockCategoryFromId(*category));
        }
        return result;
    }();
    return categories;
}

// IPv4 addresses come before IPv6 ones in the list. For DoH, host, port and path all come from the
// row's URL, with 443 when it names no port.
UpstreamTarget catalogueUpstream(const DnsProvider &row, UpstreamTarget::Protocol protocol)
{
    UpstreamTarget target;
    target.protocol = protocol;
    target.addresses = row.ipv4 + row.ipv6;
    if (protocol == UpstreamTarget::Protocol::dot) {
        target.host = row.dotHost;
        target.port = 853;
    } else {
        const QUrl url(row.dohUrl);
        target.host = url.host();
        target.port = quint16(url.port(443));
        target.path = url.path(QUrl::FullyEncoded);
    }
    return target;
}

// A host of the user's own: an address is used as it is and "localhost" is
// the loopback (RFC 6761); anything else is looked up when first needed.
QStringList knownAddresses(const QString &host)
{
    if (!QHostAddress(host).isNull())
        return {host};
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("127.0.0.1")};
    // A host that is also in the catalogue borrows that row's addresses, whichever of its two
    // names was typed, and so needs no lookup.
    for (const DnsProvider &row : DnsProvider::catalogue()) {
        if (host.compare(row.dotHost, Qt::CaseInsensitive) == 0 ||
            host.compare(QUrl(row.dohUrl).host(), Qt::CaseInsensitive) == 0)
            return row.ipv4 + row.ipv6;
    }
    return {};
}

std::variant<UpstreamTarget, QString> customDoh(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing refuses stray characters instead of repairing them. User info is refused too,
    // because nothing in the target could carry it.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QStringLiteral("the resolver \"%1\" is not an https URL").arg(text);
    UpstreamTarget target;
    target.protocol = UpstreamTarget::Protocol::doh;
    target.host = url.host();
    target.port = quint16(url.port(443));
    target.path = url.path(QUrl::FullyEncoded);
    if (target.path.isEmpty())
        target.path = QStringLiteral("/");
    if (url.hasQuery())
        target.path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    target.addresses = knownAddresses(target.host);
    return target;
}

// "host", "host:port", "[v6]:port" or a bare address.
std::variant<UpstreamTarget, QString> customDot(const QString &text)
{
    const QString value = text.trimmed();
    // The scheme is there only so that QUrl splits host from port: "dns.example:8853" gives
    // "dns.example" and 8853.
    const QUrl url(QStringLiteral("tls://") + value, QUrl::StrictMode);
    const QString host = !QHostAddress(value).isNull() ? value : url.host();
    // Whatever follows the host, such as "/dns-query", is refused, as a DoT target has no path.
    // port() is -1 when none was given, so 0 here means that the user wrote ":0".
    if (host.isEmpty() || !url.isValid() || !url.path().isEmpty() || !url.userInfo().isEmpty() ||
        (QHostAddress(value).isNull() && url.port() == 0))
        return QStringLiteral("the resolver \"%1\" is not a host name").arg(text);
    UpstreamTarget target;
    target.protocol = UpstreamTarget::Protocol::dot;
    target.host = host;
    target.port = QHostAddress(value).isNull() ? quint16(url.port(853)) : quint16(853);
    target.addresses = knownAddresses(target.host);
    return target;
}

} // namespace

// fromConfig drops repeated upstreams by this text, so whatever tells two upstreams apart has to
// be in it.
QString UpstreamTarget::label() const
{
    if (protocol == Protocol::dot)
        return QStringLiteral("dot:%1:%2").arg(host).arg(port);
    // The path goes in last: its percent escapes, such as "%20", would otherwise be taken for
    // placeholders by a later arg().
    return QStringLiteral("doh:%1:%2%3").arg(host).arg(port).arg(path);
}

// Leaves the path out, so two DoH targets that differ only there share a name. Use label() to
// compare.
QString UpstreamTarget::name() const
{
    return QStringLiteral("%1:%2:%3").arg(protocol == Protocol::dot ? "dot" : "doh", host).arg(port);
}

std::variant<EngineSettings, QString> EngineSettings::fromConfig(const Json &config)
{
    if (!config.is_object())
        return QStringLiteral("the configuration is not a JSON object");

    EngineSettings settings;
    // A null member counts as absent. The pointer leads into `config` and is good only as long as
    // that is.
    const auto member = [&](const char *key) -> const Json * {
        const auto it = config.find(key);
        return it == config.end() || it->is_null() ? nullptr : &*it;
    };

    const DnsSettings dns = member("dns") ? DnsSettings::fromJson(*member("dns")) : DnsSettings{};
    CompatibilityProfile profile = CompatibilityProfile::builtInDefault();
    if (const Json *json = member("profile")) {
        try {
            profile = CompatibilityProfile::fromJson(*json);
        } catch (const std::exception &) {
            // A damaged profile is the default one, as the app reads it.
        }
    }

    // A profile chosen for this network (by auto-fix or by hand) says which
    // catalogue resolver and transport get through here; the built-in
    // default leaves the user's choice alone, and a resolver of the user's
    // own is never replaced.
    DnsMode mode = dns.mode;
    QString resolverId = dns.providerId;
    if (mode != DnsMode::custom && profile.id != CompatibilityProfile::builtInDefault().id) {
        resolverId = profile.dns.resolver;
        switch (profile.dns.mode) {
        case DnsProfileMode::system: mode = DnsMode::system; break;
        case DnsProfileMode::doh: mode = DnsMode::doh; break;
        case DnsProfileMode::dot: mode = DnsMode::dot; break;
        }
    }

    UpstreamTarget::Protocol fallbackProtocol = UpstreamTarget::Protocol::doh;
    // The fallback loop compares this by address to leave out the row already in first place. It
    // stays null for a custom resolver, where only the labels can show a repeat.
    const DnsProvider *primaryRow = nullptr;
    switch (mode) {
    // `upstreams` stays empty here, so code that calls front() on it must check `plain` first.
    case DnsMode::system: settings.plain = true; break;
    case DnsMode::doh:
    case DnsMode::dot: {
        primaryRow = &DnsProvider::byId(resolverId);
        fallbackProtocol = mode == DnsMode::dot ? UpstreamTarget::Protocol::dot : UpstreamTarget::Protocol::doh;
        settings.upstreams.push_back(catalogueUpstream(*primaryRow, fallbackProtocol));
        break;
    }
    case DnsMode::custom: {
        // The stored form writes the catalogue resolver's URL and host into
        // whichever field the user left empty, so a field that only repeats
        // the catalogue says nothing. A URL of the user's own comes first:
        // the engine speaks DoH as well as DoT.
        const DnsProvider &row = dns.provider();
        const QString url = dns.customDohUrl.trimmed();
        const QString dotHost = dns.customDotHost.trimmed();
        std::variant<UpstreamTarget, QString> target;
        // The URL is compared exactly but the host without case. A URL differing from the
        // catalogue's only in case or a trailing slash thus counts as the user's own.
        if (!url.isEmpty() && url != row.dohUrl)
            target = customDoh(url);
        else if (!dotHost.isEmpty() && dotHost.compare(row.dotHost, Qt::CaseInsensitive) != 0)
            target = customDot(dotHost);
        else
            target = catalogueUpstream(row, UpstreamTarget::Protocol::doh);
        // Stops here rather than falling back to a catalogue resolver the user did not ask for.
        if (const QString *error = std::get_if<QString>(&target))
            return *error;
        settings.upstreams.push_back(std::get<UpstreamTarget>(target));
        // Fallback keeps to the transport of the first upstream: a custom DoT host is followed by
        // the catalogue's DoT servers.
        fallbackProtocol = settings.upstreams.front().protocol;
        break;
    }
    }
    // Catalogue order is the order in which the fallbacks take over.
    if (!settings.plain && dns.fallbackEnabled) {
        for (const DnsProvider &row : DnsProvider::catalogue()) {
            UpstreamTarget target = catalogueUpstream(row, fallbackProtocol);
            if (&row != primaryRow && target.label() != settings.upstreams.front().label())
                settings.upstreams.push_back(std::move(target));
        }
    }
    settings.cache = dns.cacheEnabled;

    // A value of the wrong type leaves the default of EngineSettings in place, here failOpen; the
    // same holds for the log switch below.
    if (const Json *json = member("failure_mode"); json && json->is_string())
        settings.failureMode = failureModeFromId(QString::fromStdString(json->get<std::string>()));
    if (const Json *json = member("detailed_log"); json && json->is_boolean())
        settings.detailedLog = json->get<bool>();

    if (const Json *json = member("domain_rules"); json && json->is_array()) {
        for (const Json &row : *json) {
            // Caught row by row, so that one bad rule does not cost the user the others.
            try {
                const DomainRule rule = DomainRule::fromJson(row);
                settings.rules.emplace_back(rule.pattern, rule.action == RuleAction::allow);
            } catch (const std::exception &) {
                // A rule without a pattern blocks nothing.
            }
        }
    }

    // Holds categories, not table ids. Without a "blocklists" array it stays empty, and no table
    // below is taken.
    std::vector<BlockCategory> enabled;
    if (const Json *json = member("blocklists"); json && json->is_array()) {
        for (const Json &id : *json) {
            if (id.is_string())
                enabled.push_back(blockCategoryFromId(QString::fromStdString(id.get<std::string>())));
        }
    }
    if (const Json *json = member("tables"); json && json->is_object()) {
        for (const auto &[id, path] : json->items()) {
            if (!path.is_string())
                continue;
            const QString tableId = QString::fromStdString(id);
            const auto known = catalogueCategories().find(tableId);
            // A table with an unknown id is used only when the "custom" category is enabled.
            const BlockCategory category = known == catalogueCategories().end() ? BlockCategory::custom : known->second;
            if (std::find(enabled.begin(), enabled.end(), category) == enabled.end())
                continue;
            // Only the path is recorded; the table itself is not opened here.
            settings.tables.push_back(
                TableSource{tableId, QString::fromStdString(path.get<std::string>()), kindOf(category)});
        }
    }
    return settings;
}

} // namespace halyard::engine
