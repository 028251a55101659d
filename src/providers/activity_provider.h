#pragma once

#include "services/activity_log_service.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// What the rest of the app calls to record an event, and what the debug log
// screen reads. Notifies after every change.
class ActivityProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool persist READ persist NOTIFY changed)
    Q_PROPERTY(QString exportText READ exportText NOTIFY changed)
    // The log as the debug log screen shows it: in words, in the UI language.
    Q_PROPERTY(QString readableText READ readableText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static ActivityProvider *create(QQmlEngine *, QJSEngine *engine);

    explicit ActivityProvider(std::shared_ptr<ActivityLogService> log, QObject *parent = nullptr);

    // Synchronous for the caller; a write of the stored log may follow.
    void log(ActivityKind kind, QString title, std::optional<QString> detail = std::nullopt,
             ActivitySeverity severity = ActivitySeverity::info);

    QString exportText() const { return m_log->exportText(); }
    QString readableText() const;
    int count() const { return int(m_log->events().size()); }
    bool persist() const { return m_log->persist(); }

    QCoro::Task<void> clear();
    // For QML: clears without being awaited; a failed write is logged.
    Q_INVOKABLE void requestClear();
    Q_INVOKABLE void requestPersist(bool persist);
    QCoro::Task<void> setPersist(bool persist);

    ActivityLogService &service() { return *m_log; }

signals:
    void changed();

private:
    std::shared_ptr<ActivityLogService> m_log;
};

} // namespace halyard
