#pragma once

#include "models/local_time.h"

#include <QList>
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
QString interferenceLabelKey(InterferenceLevel level);
// 60 and up high, 30..59 moderate, 10..29 low, below 10 none.
InterferenceLevel interferenceLevelOf(int score);

struct TestResult {
    QString id;
    TestCategory category = TestCategory::connectivity;
    TestStatus status = TestStatus::pending;
    // A translation key ("detail…") or literal text (an error, "HTTP 503",
    // "12 ms", a latency bucket).
    std::optional<QString> detail;
    std::optional<qint64> latencyMs;
    std::optional<LocalTime> completedAt;

    QString titleKey() const { return QStringLiteral("test_") + id; }
    // "id", "category", "status", then "detail" and "latency_ms" only when
    // present; the completion time stays out of it.
    nlohmann::ordered_json toJson() const;

    bool operator==(const TestResult &other) const = default;
};

struct DiagnosticsReport {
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
};

} // namespace halyard
