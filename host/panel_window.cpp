#include "panel_window.h"

#include "panel_placement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace halyard::host {
namespace {

// Long enough for a loaded machine rendering in software; a panel that has
// not drawn by then is hidden again rather than left mapped off the screen.
constexpr int kPrepareLimitMs = 30000;

} // namespace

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
    // Hiding the panel must keep what prepare() and the first open built.
    setPersistentGraphics(true);
    setPersistentSceneGraph(true);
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
    stopPreparing();
    QScreen *screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    setPosition(placePanel(area, anchor, QSize(kWidth, kHeight)));
    show();
    raise();
    requestActivate();
}

void PanelWindow::prepare()
{
    if (m_preparing || m_prepared || isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_preparing = true;
    m_ownFlags = flags();
    // Override-redirect: no window manager moves it onto a screen or hands it
    // the focus.
    setFlags(m_ownFlags | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
             Qt::WindowTransparentForInput);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    setPosition(desktop.left() - kWidth - 64, desktop.top() - kHeight - 64);
    // frameSwapped comes from the render thread; finish on this one.
    m_firstFrame =
        connect(this, &QQuickWindow::frameSwapped, this, &PanelWindow::finishPreparing, Qt::QueuedConnection);
    QTimer::singleShot(kPrepareLimitMs, this, &PanelWindow::finishPreparing);
    show();
}

void PanelWindow::finishPreparing()
{
    if (!m_preparing)
        return;
    stopPreparing();
    m_prepared = true;
    emit prepared();
}

void PanelWindow::stopPreparing()
{
    if (!m_preparing)
        return;
    m_preparing = false;
    disconnect(m_firstFrame);
    hide();
    setFlags(m_ownFlags);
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
    const bool closing = event->type() == QEvent::Close;
    const bool handled = QQuickView::event(event);
    // Without a tray this window is all of Halyard: closing it quits. Posted,
    // since quitting closes every window again.
    if (!m_trayPanel && closing && event->isAccepted())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return handled;
}

} // namespace halyard::host
