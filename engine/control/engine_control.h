#pragma once

#include <QString>

namespace halyard::engine {

class Forwarder;

struct ControlOptions {
    QString busAddress; // empty: the system bus
    QString stateDir;   // where the last configuration is kept
};

// Puts the forwarder on the bus and brings back the configuration it last
// had. False with `error` set when the bus or the name cannot be had.
bool startControl(Forwarder &forwarder, const ControlOptions &options, QString *error);

} // namespace halyard::engine
