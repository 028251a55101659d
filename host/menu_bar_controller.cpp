#include "menu_bar_controller.h"

#include "tray_icon_image.h"
#include "ui/ui_engine.h"

#include <QApplication>

namespace halyard::host {

MenuBarController::MenuBarController(QObject *parent) : QObject(parent) {}

MenuBarController::~MenuBarController() = default;

void MenuBarController::attach(UiEngine &engine, bool hasTray)
{
    m_panel = std::make_unique<PanelWindow>(&engine.qmlEngine(), UiEngine::rootUrl(), hasTray);

    m_menu = std::make_unique<QMenu>();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Halyard"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    if (!hasTray) {
        m_panel->showNear(QRect());
        return;
    }
    m_tray = std::make_unique<QSystemTrayIcon>(trayIconImage());
    m_tray->setToolTip(QStringLiteral("Halyard"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &MenuBarController::onActivated);
    m_tray->show();
}

void MenuBarController::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        togglePanel();
}

void MenuBarController::togglePanel()
{
    if (!m_panel)
        return;
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    m_panel->showNear(m_tray ? m_tray->geometry() : QRect());
}

} // namespace halyard::host
