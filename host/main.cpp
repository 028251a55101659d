#include "app_delegate.h"
#include "launch_command.h"
#include "launch_command_run.h"
#include "pkexec_runner.h"
#include "resolved_dns_settings_manager.h"
#include "scene_graph_choice.h"
#include "single_instance.h"
#include "system_protection.h"

#include "platform/log_categories.h"
#include "services/desktop/engine_link.h"
#include "ui/app_info.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusConnection>

#include <cstdio>

namespace {

using halyard::host::LaunchCommand;
using halyard::host::SingleInstance;

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// With no Halyard running, --status reads the system itself: protection
// outlives the app, and a script asking after a reboot wants the truth, not
// "not running".
QCoro::Task<QString> readProtectionAlone()
{
    using namespace halyard::host;
    try {
        co_return co_await readSystemProtection(
            std::make_shared<ResolvedDnsSettingsManager>(FileDnsSettingsManager::defaultPath(), ResolvedReaderOptions{},
                                                         std::make_shared<PkexecRunner>()),
            std::make_shared<halyard::EngineLink>(QDBusConnection::systemBus(), std::chrono::seconds(5)));
    } catch (const std::exception &error) {
        // waitFor must not see an exception (QCoro 0.8 would never return).
        qCWarning(halyard::lcHost, "the system's protection could not be read: %s", error.what());
        co_return QStringLiteral("unknown");
    }
}

// --protect, --disconnect and --status go to the Halyard that runs, without a
// display of their own. nullopt: none runs, so this launch goes on to start one.
std::optional<int> handOver(int argc, char *argv[], LaunchCommand command)
{
    QCoreApplication asking(argc, argv);
    SingleInstance instance;
    switch (instance.claim(command)) {
    case SingleInstance::Role::HandedOver:
        print(stdout, instance.answer() + QLatin1Char('\n'));
        return halyard::host::exitStatusFor(command, instance.answer());
    case SingleInstance::Role::Unanswered:
        print(stderr, QStringLiteral("halyard: the running Halyard did not answer\n"));
        return 2;
    case SingleInstance::Role::NoneRunning: {
        if (command != LaunchCommand::status)
            return std::nullopt;
        const QString state = QCoro::waitFor(readProtectionAlone());
        print(stdout, state + QLatin1Char('\n'));
        return halyard::host::exitStatusFor(command, state);
    }
    case SingleInstance::Role::First: break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const halyard::host::LaunchRequest request = halyard::host::parseLaunchRequest(arguments);
    if (!request.error.isEmpty()) {
        print(stderr, QStringLiteral("halyard: %1\n\n").arg(request.error) + halyard::host::launchUsage());
        return 2;
    }
    if (request.command == LaunchCommand::help) {
        print(stdout, halyard::host::launchUsage());
        return 0;
    }
    if (request.command == LaunchCommand::version) {
        print(stdout, QStringLiteral("halyard %1\n").arg(halyard::AppInfo::versionWithBuild()));
        return 0;
    }
    if (halyard::host::expectsAnswer(request.command)) {
        if (const std::optional<int> status = handOver(argc, argv, request.command))
            return *status;
    }

    // Wayland does not let a client place its windows; under XWayland the
    // panel can sit under the tray item.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Before the first window: without a GPU, the software scene graph.
    halyard::host::applySceneGraphChoice();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Halyard"));
    QApplication::setApplicationName(QStringLiteral("Halyard"));

    // Before anything starts: a second Halyard would show a second tray item
    // and race the first over the system's DNS settings.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::HandedOver) {
        qCInfo(halyard::lcHost, "Halyard is already running; it opens its panel");
        return 0;
    }

    QApplication::setQuitOnLastWindowClosed(false);
    halyard::host::AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate.menuBar(),
                     &halyard::host::MenuBarController::openPanel);
    instance.setCommandHandler([&delegate](LaunchCommand command, SingleInstance::Answer answer) {
        halyard::host::LaunchCommandRun::start(delegate.menuBar(), command, std::move(answer));
    });
    delegate.applicationDidFinishLaunching();
    // Started by --protect or --disconnect with no Halyard running: this one
    // carries the command out itself once the app has said where it stands.
    if (halyard::host::expectsAnswer(request.command))
        halyard::host::LaunchCommandRun::start(delegate.menuBar(), request.command,
                                               [](const QString &state) { print(stdout, state + QLatin1Char('\n')); });
    return app.exec();
}
