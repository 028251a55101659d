#pragma once

#include "models/local_time.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace halyard {

enum class ActivityKind { engine, dns, blocked, threat, profile, diagnostics, error };
enum class ActivitySeverity { info, warning, critical };

QString activityKindName(ActivityKind kind);
QString activitySeverityName(ActivitySeverity severity);

// One entry of the activity log. The title is a translation key and is
// stored and exported as the key itself.
struct ActivityEvent {
    LocalTime time;
    ActivityKind kind = ActivityKind::engine;
    QString title;
    std::optional<QString> detail;
    ActivitySeverity severity = ActivitySeverity::info;

    nlohmann::ordered_json toJson() const;
    // Never fails: every missing, damaged or unknown member takes its default
    // (time of reading, engine, "activityEngine", no detail, info).
    static ActivityEvent fromJson(const nlohmann::ordered_json &json);

    // "<time> INFO     [engine] logEngineStarted — Default Safe"
    QString toLogLine() const;
    // The same line as a person reads it: the title and a detail that is a
    // translation key in words (`words` looks a key up; it answers what is
    // no key with the text itself).
    QString toLogLine(const std::function<QString(const QString &)> &words) const;
};

} // namespace halyard
