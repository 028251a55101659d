#pragma once

#include "core/domain_filter.h"
#include "models/engine_state.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <variant>
#include <vector>

namespace halyard::engine {

// One encrypted resolver as the engine reaches it.
struct UpstreamTarget {
    enum class Protocol { doh, dot };

    Protocol protocol = Protocol::doh;
    QString host; // the name its certificate must carry
    quint16 port = 443;
    QString path; // DoH: path and query
    // Where to connect. Empty for a host of the user's own, which is looked
    // up through a catalogue resolver first.
    QStringList addresses;

    // "doh:dns.quad9.net:443/dns-query", "dot:dns.quad9.net:853": two targets
    // with the same label are the same upstream.
    QString label() const;
    // "doh:dns.quad9.net:443": what the status and the log show.
    QString name() const;
};

struct TableSource {
    QString id;
    QString path;
    BlockKind kind = BlockKind::tracker;
};

// What the engine does, read from the app's engine configuration.
struct EngineSettings {
    // Everything goes to the network's own servers (the user chose the
    // system's DNS): rules, tables and cache still apply.
    bool plain = false;
    // The first is the chosen resolver; the rest take over in turn when
    // fallback is on, and are absent when it is off.
    std::vector<UpstreamTarget> upstreams;
    bool cache = true;
    FailureMode failureMode = FailureMode::failOpen;
    bool detailedLog = false;
    std::vector<std::pair<QString, bool>> rules; // pattern, allow
    std::vector<TableSource> tables;

    // The configuration as the app builds it. A text saying why when it
    // cannot be used: not an object, or a resolver of the user's own that is
    // not an https URL or a host name.
    static std::variant<EngineSettings, QString> fromConfig(const nlohmann::ordered_json &config);
};

} // namespace halyard::engine
