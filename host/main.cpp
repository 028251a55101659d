#include "app_delegate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Wayland does not let a client place its windows; under XWayland the
    // panel can sit under the tray item.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Halyard"));
    QApplication::setApplicationName(QStringLiteral("Halyard"));
    QApplication::setQuitOnLastWindowClosed(false);

    halyard::host::AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
