#include "engine_control.h"

#include "config_store.h"
#include "engine_bus.h"
#include "forwarder.h"
#include "platform/log_categories.h"
#include "service_notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTimer>

namespace halyard::engine {
namespace {

// How soon a lost bus is noticed. QtDBus says nothing when the bus goes away,
// so the connection is looked at.
constexpr std::chrono::seconds kBusCheck{2};

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString stateText(const ForwarderStatus &status)
{
    QString text = forwardingStateName(status.state);
    if (!status.upstream.isEmpty())
        text += QStringLiteral(" via ") + status.upstream;
    return text;
}

bool applyFile(Forwarder &forwarder, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const ParsedConfig parsed = parseConfig(file.read(kMaxConfigBytes + 1));
    if (!parsed.error.isEmpty())
        return fail(error, QStringLiteral("%1: %2").arg(path, parsed.error));
    const QString refused = forwarder.apply(parsed.value);
    if (!refused.isEmpty())
        return fail(error, QStringLiteral("%1: %2").arg(path, refused));
    return true;
}

// What the engine had before it stopped. Whatever is wrong with the kept file,
// the engine starts (idle) and the file is kept aside for a look: a
// configuration that crashed or was refused once must not stop every start.
void restoreKept(Forwarder &forwarder, const ConfigStore &store)
{
    const ConfigStore::Kept kept = store.load();
    if (kept.found == ConfigStore::Found::nothing)
        return;
    QString why = kept.error;
    if (kept.found == ConfigStore::Found::config) {
        why = forwarder.apply(kept.config);
        if (why.isEmpty()) {
            qCInfo(lcEngine, "the last configuration is back from %s", qPrintable(store.path()));
            return;
        }
    }
    QString error;
    if (store.setAside(&error))
        qCWarning(lcEngine, "the kept configuration could not be applied (%s); it is now %s, and the engine is idle",
                  qPrintable(why), qPrintable(store.setAsidePath()));
    else
        qCWarning(lcEngine, "the kept configuration could not be applied (%s) nor set aside (%s); the engine is idle",
                  qPrintable(why), qPrintable(error));
}

} // namespace

bool startControl(Forwarder &forwarder, const ControlOptions &options, QString *error)
{
    if (ServiceNotifier *notifier = options.notifier) {
        QObject::connect(&forwarder, &Forwarder::statusChanged, notifier,
                         [notifier, &forwarder] { notifier->setStatus(stateText(forwarder.status())); });
    }

    std::optional<ConfigStore> store;
    if (!options.stateDir.isEmpty())
        store.emplace(options.stateDir);
    if (!options.configFile.isEmpty()) {
        if (!applyFile(forwarder, options.configFile, error))
            return false;
    } else if (store) {
        restoreKept(forwarder, *store);
    }
    if (options.notifier)
        options.notifier->setStatus(stateText(forwarder.status()));

    if (!options.useBus)
        return true;
    static int serial = 0;
    const QString connectionName = QStringLiteral("halyard-engine-control-%1").arg(++serial);
    QDBusConnection bus = options.busAddress.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
                              : QDBusConnection::connectToBus(options.busAddress, connectionName);
    if (!bus.isConnected())
        return fail(error, QStringLiteral("cannot connect to the bus: ") + bus.lastError().message());
    auto *object = new EngineBus(forwarder, bus, store, options.limits, &forwarder);
    if (!bus.registerObject(EngineBus::kPath, object,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        delete object;
        return fail(error, QStringLiteral("cannot put the engine's object on the bus: ") + bus.lastError().message());
    }
    // Refused when someone else has the name or the bus policy does not let
    // us have it; either way another engine would answer, so we stop.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
        bus.interface()->registerService(EngineBus::kService, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(EngineBus::kPath);
        delete object;
        return fail(error, QStringLiteral("cannot own the name %1 on the bus: %2")
                               .arg(EngineBus::kService, claimed.isValid() ? QStringLiteral("it has another owner")
                                                                           : claimed.error().message()));
    }

    // Without the bus nobody can change or even see the engine: end with a
    // failure, so the service manager starts it again, onto the bus as it is now.
    auto *watch = new QTimer(object);
    watch->setInterval(kBusCheck);
    QObject::connect(watch, &QTimer::timeout, object, [connectionName] {
        if (QDBusConnection(connectionName).isConnected())
            return;
        qCCritical(lcEngine, "the bus went away; the engine stops so that it can be started again");
        QCoreApplication::exit(1);
    });
    watch->start();
    return true;
}

} // namespace halyard::engine
