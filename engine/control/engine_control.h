#pragma once

#include "signal_limits.h"

#include <QString>

namespace halyard::engine {

class Forwarder;
class ServiceNotifier;

struct ControlOptions {
    QString busAddress; // empty: the system bus
    bool useBus = true; // false (--no-bus): no control interface at all
    QString stateDir;   // where the last configuration is kept
    // Applied at start instead of the kept configuration, and not kept itself
    // (--config: tests and benchmarks configure the engine without a bus).
    QString configFile;
    // Told the forwarding state as it changes (STATUS=); may be null.
    ServiceNotifier *notifier = nullptr;
    SignalLimits limits;
};

// Brings back the configuration the forwarder last had (or applies
// `configFile`), then puts the forwarder on the bus. False with `error` set
// when the bus or the name cannot be had, or a `configFile` cannot be applied;
// a kept configuration that cannot be applied only leaves the engine idle.
bool startControl(Forwarder &forwarder, const ControlOptions &options, QString *error);

} // namespace halyard::engine
