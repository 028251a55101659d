#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace halyard {

// A local date and time to the microsecond. QDateTime stops at milliseconds,
// so the three digits below a millisecond ride along beside it. Stored texts
// (activity events, auto-fix attempts) use one form:
// 2025-03-01T14:05:09.123 or 2025-03-01T14:05:09.123456 — the last three
// digits only when they are not zero, and never a zone designator.
struct LocalTime {
    QDateTime dateTime;   // local time, millisecond precision
    int microseconds = 0; // 0..999, below the millisecond

    static LocalTime now();
    static LocalTime fromMSecsSinceEpoch(qint64 msecs, int microseconds = 0);

    QString toIsoText() const;

    // Reads ISO 8601: a date, optionally "T" (or a space) and a time of day
    // with optional seconds and fraction, optionally "Z" or an offset. A time
    // with a zone is moved into local time. Anything else is nothing.
    static std::optional<LocalTime> parse(const QString &text);

    bool operator==(const LocalTime &other) const = default;
};

} // namespace halyard
