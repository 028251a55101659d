#include "ui/bootstrap_controller.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QPointer>

namespace halyard {

BootstrapController::BootstrapController(Boot boot, ScopeSetup setupScope, QObject *parent)
    : QObject(parent), m_boot(std::move(boot)), m_setupScope(std::move(setupScope))
{}

BootstrapController::~BootstrapController() = default;

void BootstrapController::ensureStarted()
{
    if (m_started)
        return;
    m_started = true;
    startDetached(runBoot(), lcUi, "start-up");
}

QCoro::Task<void> BootstrapController::runBoot()
{
    QPointer<BootstrapController> self(this);
    std::shared_ptr<AppServices> services;
    QString error;
    try {
        services = co_await m_boot();
        if (!services)
            error = QStringLiteral("start-up produced no services");
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("start-up failed");
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        m_status = Failed;
        m_errorText = error;
    } else {
        m_scope = std::make_unique<ProviderScope>(std::move(services));
        if (m_setupScope)
            m_setupScope(*m_scope);
        m_status = Ready;
    }
    emit changed();
}

} // namespace halyard
