#include "panel_window.h"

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
    QPoint topLeft;
    if (anchor.isValid()) {
        topLeft.setX(anchor.center().x() - kWidth / 2);
        // Below the tray when it is at the top of the screen, above it otherwise.
        topLeft.setY(anchor.center().y() < area.center().y() ? anchor.bottom() + 4 : anchor.top() - kHeight - 4);
    } else {
        topLeft = area.center() - QPoint(kWidth / 2, kHeight / 2);
    }
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - kWidth)));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - kHeight)));
    setPosition(topLeft);
    show();
    raise();
    requestActivate();
}

bool PanelWindow::event(QEvent *event)
{
    // "Click elsewhere" closes the tray panel: that is when it loses focus.
    if (m_trayPanel && event->type() == QEvent::FocusOut && isVisible())
        hide();
    return QQuickView::event(event);
}

} // namespace halyard::host
