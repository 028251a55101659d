#include "panel_window.h"

#include "panel_placement.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>

namespace halyard::host {

PanelWindow::PanelWindow(QQmlEngine *engine, const QUrl &source, bool asTrayPanel)
    : QQuickView(engine, nullptr), m_trayPanel(asTrayPanel)
{
    setTitle(QStringLiteral("Halyard"));
    setResizeMode(QQuickView::SizeRootObjectToView);
    setColor(Qt::black);
    if (m_trayPanel)
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        setFlags(Qt::Window);
    resize(kWidth, kHeight);
    setMinimumSize(QSize(kWidth, kHeight));
    setMaximumSize(QSize(kWidth, kHeight));
    setSource(source);
    if (m_trayPanel)
        applyRoundedMask();
}

void PanelWindow::applyRoundedMask()
{
    // A mask rounds the corners without needing a compositor for transparency.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void PanelWindow::showNear(const QRect &anchor)
{
    QScreen *screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    setPosition(placePanel(area, anchor, QSize(kWidth, kHeight)));
    show();
    raise();
    requestActivate();
}

bool PanelWindow::event(QEvent *event)
{
    // "Click elsewhere" closes the tray panel: that is when it loses focus,
    // except to a menu (a context menu opened from inside it).
    if (m_trayPanel && event->type() == QEvent::FocusOut && isVisible()) {
        const QWindow *next = QGuiApplication::focusWindow();
        if (!next || (next != this && next->type() != Qt::Popup))
            hide();
    }
    return QQuickView::event(event);
}

} // namespace halyard::host
