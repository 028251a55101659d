#include "app_delegate.h"
#include "scene_graph_choice.h"
#include "single_instance.h"

#include "platform/log_categories.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
    halyard::host::SingleInstance instance;
    if (instance.claim() == halyard::host::SingleInstance::Role::HandedOver) {
        qCInfo(halyard::lcHost, "Halyard is already running; it opens its panel");
        return 0;
    }

    QApplication::setQuitOnLastWindowClosed(false);
    halyard::host::AppDelegate delegate;
    QObject::connect(&instance, &halyard::host::SingleInstance::activationRequested, &delegate.menuBar(),
                     &halyard::host::MenuBarController::openPanel);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
