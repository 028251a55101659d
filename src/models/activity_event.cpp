#include "models/activity_event.h"

namespace halyard {

using Json = nlohmann::ordered_json;

namespace {

const ActivityKind kKinds[] = {ActivityKind::engine, ActivityKind::dns,     ActivityKind::blocked,
                               ActivityKind::threat, ActivityKind::profile, ActivityKind::diagnostics,
                               ActivityKind::error};
const ActivitySeverity kSeverities[] = {ActivitySeverity::info, ActivitySeverity::warning, ActivitySeverity::critical};

std::optional<QString> textMember(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString activityKindName(ActivityKind kind)
{
    switch (kind) {
    case ActivityKind::engine: return QStringLiteral("engine");
    case ActivityKind::dns: return QStringLiteral("dns");
    case ActivityKind::blocked: return QStringLiteral("blocked");
    case ActivityKind::threat: return QStringLiteral("threat");
    case ActivityKind::profile: return QStringLiteral("profile");
    case ActivityKind::diagnostics: return QStringLiteral("diagnostics");
    case ActivityKind::error: return QStringLiteral("error");
    }
    return QStringLiteral("engine");
}

QString activitySeverityName(ActivitySeverity severity)
{
    switch (severity) {
    case ActivitySeverity::info: return QStringLiteral("info");
    case ActivitySeverity::warning: return QStringLiteral("warning");
    case ActivitySeverity::critical: return QStringLiteral("critical");
    }
    return QStringLiteral("info");
}

Json ActivityEvent::toJson() const
{
    Json json = Json::object();
    json["time"] = time.toIsoText().toStdString();
    json["kind"] = activityKindName(kind).toStdString();
    json["title"] = title.toStdString();
    if (detail)
        json["detail"] = detail->toStdString();
    json["severity"] = activitySeverityName(severity).toStdString();
    return json;
}

ActivityEvent ActivityEvent::fromJson(const Json &json)
{
    ActivityEvent event;
    if (!json.is_object()) {
        event.time = LocalTime::now();
        event.title = QStringLiteral("activityEngine");
        return event;
    }
    const auto time = textMember(json, "time");
    const auto parsed = time ? LocalTime::parse(*time) : std::nullopt;
    event.time = parsed ? *parsed : LocalTime::now();

    const QString kind = textMember(json, "kind").value_or(QString());
    for (const auto candidate : kKinds) {
        if (kind == activityKindName(candidate))
            event.kind = candidate;
    }
    event.title = textMember(json, "title").value_or(QStringLiteral("activityEngine"));
    event.detail = textMember(json, "detail");
    const QString severity = textMember(json, "severity").value_or(QString());
    for (const auto candidate : kSeverities) {
        if (severity == activitySeverityName(candidate))
            event.severity = candidate;
    }
    return event;
}

QString ActivityEvent::toLogLine() const
{
    return toLogLine([](const QString &text) { return text; });
}

QString ActivityEvent::toLogLine(const std::function<QString(const QString &)> &words) const
{
    QString line = time.toIsoText() + QLatin1Char(' ') + activitySeverityName(severity).toUpper().leftJustified(8) +
                   QStringLiteral(" [") + activityKindName(kind) + QStringLiteral("] ") + words(title);
    if (detail)
        line += QStringLiteral(" \u2014 ") + words(*detail);
    return line;
}

} // namespace halyard
