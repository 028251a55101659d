#include "models/local_time.h"

#include <QRegularExpression>

#include <chrono>

namespace halyard {

LocalTime LocalTime::now()
{
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const qint64 msecs = sinceEpoch / 1000;
    return fromMSecsSinceEpoch(msecs, int(sinceEpoch - msecs * 1000));
}

LocalTime LocalTime::fromMSecsSinceEpoch(qint64 msecs, int micros)
{
    return LocalTime{QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime), micros};
}

QString LocalTime::toIsoText() const
{
    QString text = dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds != 0)
        text += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<LocalTime> LocalTime::parse(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,}))?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    // Fractions finer than a microsecond are cut off.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const int millis = fraction.left(3).toInt();
    const int micros = fraction.mid(3, 3).toInt();

    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time.addMSecs(millis), Qt::LocalTime);
    } else {
        int offsetSeconds = 0;
        if (zone != QLatin1String("Z")) {
            const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offsetSeconds = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        }
        dateTime = QDateTime(date, time.addMSecs(millis), Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
    }
    if (!dateTime.isValid())
        return std::nullopt;
    return LocalTime{dateTime, micros};
}

} // namespace halyard
