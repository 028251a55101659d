#include "tray_icon_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace halyard::host {
namespace {

// The shield outline in a rectangle, y growing downwards on screen.
QPainterPath shieldPath(const QRectF &r)
{
    QPainterPath p;
    const qreal midX = r.center().x();
    p.moveTo(midX, r.top());
    p.lineTo(r.right(), r.top() + r.height() * 3 / 16);
    p.cubicTo(QPointF(r.right(), r.bottom() - r.height() * 5 / 16), QPointF(midX + r.width() * 3 / 16, r.bottom()),
              QPointF(midX, r.bottom()));
    p.cubicTo(QPointF(midX - r.width() * 3 / 16, r.bottom()), QPointF(r.left(), r.bottom() - r.height() * 5 / 16),
              QPointF(r.left(), r.top() + r.height() * 3 / 16));
    p.closeSubpath();
    return p;
}

QPixmap draw(int size, const QString &state, const QColor &color)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = size / 16.0;
    const qreal line = 1.4 * scale;
    const QRectF box(line, line / 2 + scale * 0.5, size - 2 * line, size - line - scale);
    const QPainterPath shield = shieldPath(box);
    p.setOpacity(trayIconOpacity(state));
    if (state == QLatin1String("on")) {
        p.fillPath(shield, color);
    } else {
        QPen pen(color, line);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(shield, pen);
    }
    if (state == QLatin1String("error")) {
        // An exclamation mark inside the outline.
        p.setOpacity(1.0);
        const qreal cx = box.center().x();
        QPen bar(color, line * 1.1, Qt::SolidLine, Qt::RoundCap);
        p.setPen(bar);
        p.drawLine(QPointF(cx, box.top() + box.height() * 0.28), QPointF(cx, box.top() + box.height() * 0.58));
        p.drawPoint(QPointF(cx, box.top() + box.height() * 0.74));
    }
    return pixmap;
}

} // namespace

qreal trayIconOpacity(const QString &state)
{
    if (state == QLatin1String("on") || state == QLatin1String("error"))
        return 1.0;
    if (state == QLatin1String("starting") || state == QLatin1String("preparing") || state == QLatin1String("stopping"))
        return 0.6;
    return 0.45;
}

QIcon trayIconFor(const QString &state, const QColor &color)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(draw(size, state, color));
    icon.setIsMask(true);
    return icon;
}

} // namespace halyard::host
