#pragma once

#include <QQuickView>

namespace halyard::host {

// The small panel that shows the app library's root view. As a tray panel it
// is frameless, has no taskbar entry and closes when it loses focus; when the
// desktop has no tray it is an ordinary small window instead.
class PanelWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr int kWidth = 272;
    static constexpr int kHeight = 428;
    static constexpr int kCornerRadius = 10;

    PanelWindow(QQmlEngine *engine, const QUrl &source, bool asTrayPanel);

    bool isTrayPanel() const { return m_trayPanel; }

    // Shows the panel under `anchor` (the tray icon's area) when known,
    // otherwise centred on the screen.
    void showNear(const QRect &anchor);

protected:
    bool event(QEvent *event) override;

private:
    void applyRoundedMask();

    bool m_trayPanel;
};

} // namespace halyard::host
