#include "tray_icon_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace halyard::host {

QIcon trayIconImage()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        QPainterPath shield;
        shield.moveTo(s * 0.5, s * 0.06);
        shield.lineTo(s * 0.88, s * 0.2);
        shield.cubicTo(s * 0.88, s * 0.6, s * 0.7, s * 0.82, s * 0.5, s * 0.95);
        shield.cubicTo(s * 0.3, s * 0.82, s * 0.12, s * 0.6, s * 0.12, s * 0.2);
        shield.closeSubpath();
        p.fillPath(shield, QColor(0x00, 0xC2, 0xFF));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace halyard::host
