#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace halyard {

// Declaration order matters: the menu bar maps a state to its label by it.
enum class EngineState { off, preparing, starting, on, stopping, error };

// Text form used on the menu-bar channel ("off", "preparing", ...).
QString engineStateName(EngineState state);
// Translation key of the state's label ("engineOff", ...).
QString engineStateLabelKey(EngineState state);

struct EngineStats {
    int trackersBlocked = 0;
    int threatsBlocked = 0;
};

enum class FailureMode { failOpen, failClosed };

// "fail_open" / "fail_closed".
QString failureModeId(FailureMode mode);
// Exact, case-sensitive match: only "fail_closed" fails closed; anything else
// (including damaged stored values) fails open.
FailureMode failureModeFromId(const QString &id);

enum class TransportType { unknown, wifi, ethernet };

QString transportTypeName(TransportType type);

struct NetworkInfo {
    TransportType transport = TransportType::unknown;
    std::optional<QString> country;
    bool hasIpv6 = false;

    // A given country replaces the current one; none keeps what was learnt.
    NetworkInfo copyWith(std::optional<QString> newCountry = std::nullopt) const;
    // "wifi:TR", "ethernet:??" — compatibility profiles are remembered per key.
    QString cacheKey() const;
};

struct BlockedLookup {
    QString domain;
    bool isThreat = false; // false: a tracker
};

// Raised when the engine cannot change the system resolver; prints as its
// message alone.
class EngineStartFailure : public std::runtime_error {
public:
    explicit EngineStartFailure(const QString &message);
    QString message() const { return m_message; }
    QString toString() const { return m_message; }

private:
    QString m_message;
};

} // namespace halyard
