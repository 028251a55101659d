#pragma once

#include <QQuickView>

namespace halyard::host {

// The small panel that shows the app library's root view. As a tray panel it
// is frameless, has no taskbar entry and closes when it loses focus; when the
// desktop has no tray it is an ordinary small window instead, and closing it
// quits Halyard, which would otherwise go on running with nothing to show.
class PanelWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr int kWidth = 272;
    static constexpr int kHeight = 428;
    static constexpr int kCornerRadius = 10;

    PanelWindow(QQmlEngine *engine, const QUrl &source, bool asTrayPanel);

    bool isTrayPanel() const { return m_trayPanel; }
    // Shown to the user; a panel being prepared off the screen is not open.
    bool isOpen() const { return isVisible() && !m_preparing; }
    bool isPreparing() const { return m_preparing; }
    bool isPrepared() const { return m_prepared; }

    // Shows the panel under `anchor` (the tray icon's area) when known,
    // otherwise centred on the screen.
    void showNear(const QRect &anchor);

    // Renders the panel once where no screen shows it, input-transparent and
    // unable to take focus, then hides it again: the graphics context, the
    // shaders, the glyphs and the textures are then ready for the first click,
    // which otherwise waits for all of them behind a black window. Only X11
    // lets a client put a window where no screen shows it; elsewhere this does
    // nothing. A showNear() meanwhile ends it and opens the panel as usual.
    void prepare();

signals:
    void prepared();

protected:
    bool event(QEvent *event) override;

private:
    void applyRoundedMask();
    void finishPreparing();
    void stopPreparing();

    bool m_trayPanel;
    bool m_preparing = false;
    bool m_prepared = false;
    Qt::WindowFlags m_ownFlags;
    QMetaObject::Connection m_firstFrame;
};

} // namespace halyard::host
