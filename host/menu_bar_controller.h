#pragma once

#include "panel_window.h"

#include "platform/method_channel.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace halyard {
class UiEngine;
}

namespace halyard::host {

// Owns the tray item, its context menu, the panel with the app's views, and
// the host's side of "halyard/menubar": the app library publishes the engine
// state there, and the host asks it to toggle protection. Where the desktop
// offers no tray, the panel is a small ordinary window, so Halyard is never
// invisible.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "halyard/menubar";

    explicit MenuBarController(QObject *parent = nullptr);
    ~MenuBarController() override;

    void attach(UiEngine &engine, bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable());

    PanelWindow *panel() const { return m_panel.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }
    QString state() const { return m_state; }
    QString stateLabel() const { return m_stateLabel; }

    void togglePanel();
    void closePanel();
    void requestToggle();
    // Fills the context menu for the current state; run each time it opens.
    void rebuildMenu();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void handle(const MethodCall &call, const MethodResult &result);
    void applyState(const QString &state, const QString &label);

    std::unique_ptr<MethodChannel> m_channel;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<PanelWindow> m_panel;
    QString m_state = QStringLiteral("off");
    QString m_stateLabel;
};

} // namespace halyard::host
