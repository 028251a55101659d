#include "models/engine_state.h"

namespace halyard {

QString engineStateName(EngineState state)
{
    switch (state) {
    case EngineState::off: return QStringLiteral("off");
    case EngineState::preparing: return QStringLiteral("preparing");
    case EngineState::starting: return QStringLiteral("starting");
    case EngineState::on: return QStringLiteral("on");
    case EngineState::stopping: return QStringLiteral("stopping");
    case EngineState::error: return QStringLiteral("error");
    }
    return QStringLiteral("off");
}

QString engineStateLabelKey(EngineState state)
{
    switch (state) {
    case EngineState::off: return QStringLiteral("engineOff");
    case EngineState::preparing: return QStringLiteral("enginePreparing");
    case EngineState::starting: return QStringLiteral("engineStarting");
    case EngineState::on: return QStringLiteral("engineOn");
    case EngineState::stopping: return QStringLiteral("engineStopping");
    case EngineState::error: return QStringLiteral("engineError");
    }
    return QStringLiteral("engineOff");
}

QString failureModeId(FailureMode mode)
{
    return mode == FailureMode::failClosed ? QStringLiteral("fail_closed") : QStringLiteral("fail_open");
}

FailureMode failureModeFromId(const QString &id)
{
    return id == QLatin1String("fail_closed") ? FailureMode::failClosed : FailureMode::failOpen;
}

QString transportTypeName(TransportType type)
{
    switch (type) {
    case TransportType::unknown: return QStringLiteral("unknown");
    case TransportType::wifi: return QStringLiteral("wifi");
    case TransportType::ethernet: return QStringLiteral("ethernet");
    }
    return QStringLiteral("unknown");
}

NetworkInfo NetworkInfo::copyWith(std::optional<QString> newCountry) const
{
    NetworkInfo copy = *this;
    if (newCountry)
        copy.country = std::move(newCountry);
    return copy;
}

QString NetworkInfo::cacheKey() const
{
    return transportTypeName(transport) + QLatin1Char(':') + (country ? *country : QStringLiteral("??"));
}

EngineStartFailure::EngineStartFailure(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{}

} // namespace halyard
