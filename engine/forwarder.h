#pragma once

#include "forwarder_status.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace halyard::engine {

struct ForwarderOptions;

// The engine's one instance of everything that answers queries: listeners,
// cache, rules, upstreams. The control interface drives it; nothing else does.
class Forwarder : public QObject {
    Q_OBJECT
public:
    explicit Forwarder(const ForwarderOptions &options, QObject *parent = nullptr);
    ~Forwarder() override;

    // Starts the listeners. False with `error` set when an address cannot be bound.
    bool listen(QString *error);

    // Replaces the whole configuration: the app's EngineConfig JSON. Returns
    // an empty text on success, else why the configuration was refused, and
    // then the running one is kept as it was.
    QString apply(const nlohmann::ordered_json &config);
    // The machine moved to another network: upstream connections are
    // dropped and made again on demand, and failures on the old network
    // are forgotten.
    void networkChanged();
    // The configuration last applied, as it was handed over; null before the first.
    const nlohmann::ordered_json &config() const;

    ForwarderStatus status() const;

signals:
    void statusChanged();
    // Counters moved; emitted at most a few times a second.
    void countersChanged();
    void blocked(const QString &domain, bool isThreat);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace halyard::engine
