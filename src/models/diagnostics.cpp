/*
 * Gives test statuses, categories and interference levels their names and translation keys, and
 * derives views of a diagnostics report. The level is not stored but worked out from the score
 * when asked for, so the two cannot disagree. The names go into the JSON of a result, which makes
 * them part of a format and not just display text. copyWith() gives an updated report and leaves
 * the old one as it was.
 */
#include "models/diagnostics.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace halyard {

QString testStatusName(TestStatus status)
{
    switch (status) {
    case TestStatus::pending: return QStringLiteral("pending");
    case TestStatus::running: return QStringLiteral("running");
    case TestStatus::pass: return QStringLiteral("pass");
    case TestStatus::warn: return QStringLiteral("warn");
    case TestStatus::fail: return QStringLiteral("fail");
    case TestStatus::skipped: return QStringLiteral("skipped");
    }
    // Reached only by a value outside the enum. The switch has no default case, so a compiler can
    // warn when a new status is not handled.
    return QStringLiteral("pending");
}

QString testCategoryName(TestCategory category)
{
    switch (category) {
    case TestCategory::connectivity: return QStringLiteral("connectivity");
    case TestCategory::dns: return QStringLiteral("dns");
    case TestCategory::transport: return QStringLiteral("transport");
    }
    return QStringLiteral("connectivity");
}

QString interferenceLevelName(InterferenceLevel level)
{
    switch (level) {
    case InterferenceLevel::none: return QStringLiteral("none");
    case InterferenceLevel::low: return QStringLiteral("low");
    case InterferenceLevel::moderate: return QStringLiteral("moderate");
    case InterferenceLevel::high: return QStringLiteral("high");
    }
    return QStringLiteral("none");
}

// These keys are spelled out separately from interferenceLevelName(), so a new level needs an
// entry in both.
QString interferenceLabelKey(InterferenceLevel level)
{
    switch (level) {
    case InterferenceLevel::none: return QStringLiteral("interferenceNone");
    case InterferenceLevel::low: return QStringLiteral("interferenceLow");
    case InterferenceLevel::moderate: return QStringLiteral("interferenceModerate");
    case InterferenceLevel::high: return QStringLiteral("interferenceHigh");
    }
    return QStringLiteral("interferenceNone");
}

QString testCategoryLabelKey(TestCategory category)
{
    switch (category) {
    case TestCategory::connectivity: return QStringLiteral("categoryConnectivity");
    case TestCategory::dns: return QStringLiteral("categoryDns");
    case TestCategory::transport: return QStringLiteral("categoryTransport");
    }
    return QStringLiteral("categoryConnectivity");
}

InterferenceLevel interferenceLevelOf(int score)
{
    // Tested from the highest threshold down, because the first match wins: 45 fails the first
    // test, passes the second and is moderate. Negative scores fall through to none.
    if (score >= 60)
        return InterferenceLevel::high;
    if (score >= 30)
        return InterferenceLevel::moderate;
    if (score >= 10)
        return InterferenceLevel::low;
    return InterferenceLevel::none;
}

nlohmann::ordered_json TestResult::toJson() const
{
    // Starts as null and becomes an object with the first assignment.
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["category"] = testCategoryName(category).toStdString();
    json["status"] = testStatusName(status).toStdString();
    if (detail)
        json["detail"] = detail->toStdString();
    if (latencyMs)
        json["latency_ms"] = *latencyMs;
    return json;
}

DiagnosticsReport DiagnosticsReport::empty()
{
    DiagnosticsReport report;
    // The score stays at its default of 0, so level() answers none for this report.
    report.startedAt = LocalTime{QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime), 0};
    return report;
}

DiagnosticsReport DiagnosticsReport::copyWith(QList<TestResult> newResults, std::optional<LocalTime> newFinishedAt,
                                              std::optional<int> newScore, std::optional<QString> newBucket) const
{
    DiagnosticsReport copy = *this;
    // Results are always replaced, even by an empty list, so a caller changing only the score must
    // pass the current ones again.
    copy.results = std::move(newResults);
    if (newFinishedAt)
        copy.finishedAt = std::move(newFinishedAt);
    // Tests whether a score was given, not its value, so a 0 replaces an older score.
    if (newScore)
        copy.interferenceScore = *newScore;
    if (newBucket)
        copy.latencyBucket = std::move(newBucket);
    return copy;
}

int DiagnosticsReport::passCount() const
{
    // Warned, skipped and unfinished tests are counted neither here nor in failCount(): one each
    // of pass, warn, fail and skipped gives 1 and 1 out of 4.
    return int(std::count_if(results.cbegin(), results.cend(),
                             [](const TestResult &r) { return r.status == TestStatus::pass; }));
}

int DiagnosticsReport::failCount() const
{
    return int(std::count_if(results.cbegin(), results.cend(),
                             [](const TestResult &r) { return r.status == TestStatus::fail; }));
}

QList<TestResult> DiagnosticsReport::byCategory(TestCategory category) const
{
    // Holds copies in report order, so changing them does not touch the report.
    QList<TestResult> matching;
    for (const auto &result : results)
        if (result.category == category)
            matching << result;
    return matching;
}

} // namespace halyard
