#pragma once

#include "providers/provider_scope.h"
#include "services/app_services.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// Holds the one pending start-up operation. However often the bootstrap view
// is rebuilt it asks ensureStarted(), and boot runs once per run; a failed
// boot stays failed (no retry).
class BootstrapController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Bootstrap)
    QML_SINGLETON
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    enum Status { Booting, Ready, Failed };
    Q_ENUM(Status)

    using Boot = std::function<QCoro::Task<std::shared_ptr<AppServices>>()>;
    using ScopeSetup = std::function<void(ProviderScope &)>;

    BootstrapController(Boot boot, ScopeSetup setupScope, QObject *parent = nullptr);
    // QML's instance is the UI engine's (see qml_singletons.cpp).
    static BootstrapController *create(QQmlEngine *, QJSEngine *engine);
    ~BootstrapController() override;

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    ProviderScope *scope() const { return m_scope.get(); }

    Q_INVOKABLE void ensureStarted();

signals:
    void changed();

private:
    QCoro::Task<void> runBoot();

    Boot m_boot;
    ScopeSetup m_setupScope;
    bool m_started = false;
    Status m_status = Booting;
    QString m_errorText;
    std::unique_ptr<ProviderScope> m_scope;
};

} // namespace halyard
