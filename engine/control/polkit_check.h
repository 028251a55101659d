#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace halyard::engine {

enum class Authorization {
    allowed,
    denied,
    unavailable, // polkit could not be asked or gave no usable answer: treat as denied
};

struct PolkitQuestion {
    QString sender;           // the caller's unique bus name, as the bus daemon stamped it on the message
    QString actionId;         // "org.halyard.engine.configure"
    bool interactive = false; // the caller allowed an authentication dialog
    std::chrono::milliseconds timeout{25000};
};

// Asks polkit, on `bus`, whether the process behind `sender` may perform the
// action. The subject is the bus name itself, so polkit looks the process and
// its session up from the bus daemon: nothing the caller says about itself
// goes into the question. `why`, when given, says what went wrong for
// `unavailable`.
QCoro::Task<Authorization> checkAuthorization(QDBusConnection bus, PolkitQuestion question, QString *why = nullptr);

} // namespace halyard::engine
