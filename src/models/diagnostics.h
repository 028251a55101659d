#pragma once

#include "models/local_time.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halyard {

// Declaration order is the order the screen and the exports rely on.
enum class TestStatus { pending, running, pass, warn, fail, skipped };
enum class TestCategory { connectivity, dns, transport };
enum class InterferenceLevel { none, low, moderate, high };

// The names written wherever a status or category is serialised or exported.
QString testStatusName(TestStatus status);
QString testCategoryName(TestCategory category);
QString interferenceLevelName(InterferenceLevel level);
// The translation keys a screen shows for a level and a category.
QString interferenceLabelKey(InterferenceLevel level);
QString testCategoryLabelKey(TestCategory category);
// 60 and up high, 30..59 moderate, 10..29 low, below 10 none.
InterferenceLevel interferenceLevelOf(int score);

struct TestResult {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString titleKey READ titleKey)
    // By name: "connectivity", "dns", "transport".
    Q_PROPERTY(QString category READ categoryName)
    // By name: "pending", "running", "pass", "warn", "fail", "skipped".
    Q_PROPERTY(QString status READ statusName)
    // Empty without a detail.
    Q_PROPERTY(QString detail READ detailText)
    // -1 without a latency.
    Q_PROPERTY(qint64 latencyMs READ latencyOrNone)
    Q_PROPERTY(bool hasLatency READ hasLatency)

public:
    QString id;
    TestCategory category = TestCategory::connectivity;
    TestStatus status = TestStatus::pending;
    // A translation key ("detail…") or literal text (an error, "HTTP 503",
    // "12 ms", a latency bucket).
    std::optional<QString> detail;
    std::optional<qint64> latencyMs;
    std::optional<LocalTime> completedAt;

    QString titleKey() const { return QStringLiteral("test_") + id; }
    QString categoryName() const { return testCategoryName(category); }
    QString statusName() const { return testStatusName(status); }
    QString detailText() const { return detail.value_or(QString()); }
    qint64 latencyOrNone() const { return latencyMs.value_or(-1); }
    bool hasLatency() const { return latencyMs.has_value(); }
    // "id", "category", "status", then "detail" and "latency_ms" only when
    // present; the completion time stays out of it.
    nlohmann::ordered_json toJson() const;

    bool operator==(const TestResult &other) const = default;
};

struct DiagnosticsReport {
    Q_GADGET
    Q_PROPERTY(QList<halyard::TestResult> results MEMBER results)
    Q_PROPERTY(QDateTime startedAt READ startedAtTime)
    // Invalid while the run goes on.
    Q_PROPERTY(QDateTime finishedAt READ finishedAtTime)
    Q_PROPERTY(int interferenceScore MEMBER interferenceScore)
    // By name: "none", "low", "moderate", "high".
    Q_PROPERTY(QString level READ levelName)
    // Empty until the run knows it.
    Q_PROPERTY(QString latencyBucket READ latencyBucketText)
    Q_PROPERTY(int passCount READ passCount)
    Q_PROPERTY(int failCount READ failCount)

public:
    QList<TestResult> results;
    LocalTime startedAt;
    std::optional<LocalTime> finishedAt;
    int interferenceScore = 0;
    std::optional<QString> latencyBucket;

    // A run that has not happened yet: no results, started at the local
    // midnight of 1 January 1970.
    static DiagnosticsReport empty();

    // Values not given keep the old ones, so a set one cannot be cleared.
    DiagnosticsReport copyWith(QList<TestResult> newResults, std::optional<LocalTime> newFinishedAt = std::nullopt,
                               std::optional<int> newScore = std::nullopt,
                               std::optional<QString> newBucket = std::nullopt) const;

    int passCount() const;
    int failCount() const;
    bool isEmpty() const { return results.isEmpty(); }
    InterferenceLevel level() const { return interferenceLevelOf(interferenceScore); }
    QList<TestResult> byCategory(TestCategory category) const;

    QDateTime startedAtTime() const { return startedAt.dateTime; }
    QDateTime finishedAtTime() const { return finishedAt ? finishedAt->dateTime : QDateTime(); }
    QString levelName() const { return interferenceLevelName(level()); }
    QString latencyBucketText() const { return latencyBucket.value_or(QString()); }
};

} // namespace halyard
