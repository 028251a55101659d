#pragma once

#include "panel_window.h"

#include "platform/method_channel.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace halyard {
class UiEngine;
}

namespace halyard::host {

// A state on its way somewhere: the toggle waits, and so does a handed-over command.
bool isBusyState(const QString &state);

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
    // Whether the app library has published a state yet.
    bool stateKnown() const { return m_stateKnown; }
    // The state in the panel's words ("panel_<state>"), in the current language.
    QString stateLabel() const;
    // Whether the current terms have been accepted; until then the app does
    // nothing but show the consent, and the tray's toggle waits with it.
    bool termsAccepted() const { return m_termsAccepted; }

    void togglePanel();
    // Opens the panel, or brings it forward when it is open: what a second
    // launch of Halyard asks of the running one.
    void openPanel();
    void closePanel();
    void requestToggle();
    // A toggle was asked for moments ago and the state has not moved since:
    // asking again would undo it.
    bool toggleAwaited() const;
    // Fills the context menu for the current state; run each time it opens.
    void rebuildMenu();

signals:
    // The app library published a state (the same one again, too).
    void stateApplied();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void handle(const MethodCall &call, const MethodResult &result);
    void applyState(const QString &state, const QString &label);
    void updateToolTip();
    void prepareWhenBooted(UiEngine &engine);
    void whenBooted(UiEngine &engine, std::function<void()> then);
    void followConsent(UiEngine &engine);

    std::unique_ptr<MethodChannel> m_channel;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<PanelWindow> m_panel;
    QString m_state = QStringLiteral("off");
    // As the app library sent it; shown only for a state the tables do not name.
    QString m_stateLabel;
    // Until the app library publishes a state the tray says only "Halyard".
    bool m_stateKnown = false;
    bool m_termsAccepted = true;
    static constexpr qint64 kToggleAwaitedMs = 10000;
    QString m_stateAtToggle;
    QElapsedTimer m_sinceToggle;
};

} // namespace halyard::host
