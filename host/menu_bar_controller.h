#pragma once

#include "panel_window.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace halyard {
class UiEngine;
}

namespace halyard::host {

// Owns the tray item, its context menu and the panel with the app's views.
// Where the desktop offers no tray, the panel is shown as a small ordinary
// window instead, so Halyard is never invisible.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    explicit MenuBarController(QObject *parent = nullptr);
    ~MenuBarController() override;

    // Without a tray the panel becomes a small ordinary window, shown at once.
    void attach(UiEngine &engine, bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable());

    PanelWindow *panel() const { return m_panel.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }

    void togglePanel();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<PanelWindow> m_panel;
};

} // namespace halyard::host
