/*
 * Paints the orb's still layers and its shield icon as Qt Quick items. A setter stores a changed
 * input, signals it and calls update(), which only schedules a repaint. paint() later derives the
 * whole drawing from the fields as they then stand, so no cached geometry can go stale.
 */
#include "ui/widgets/shield_orb_painter.h"

#include "ui/widgets/shield_orb_geometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace halyard {

ShieldOrbPainter::ShieldOrbPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template <typename T> void ShieldOrbPainter::assign(T &field, const T &value)
{
    // An equal value ends here, so a binding that writes the same value again causes neither a
    // signal nor a repaint.
    if (field == value)
        return;
    // Stored before the signal, so that handlers reading the property see the new value.
    field = value;
    emit inputsChanged();
    update();
}

void ShieldOrbPainter::setPart(Part part)
{
    assign(m_part, part);
}
void ShieldOrbPainter::setAccent(const QColor &accent)
{
    assign(m_accent, accent);
}
void ShieldOrbPainter::setOn(bool on)
{
    assign(m_on, on);
}
void ShieldOrbPainter::setBusy(bool busy)
{
    assign(m_busy, busy);
}

void ShieldOrbPainter::paint(QPainter *p)
{
    const OrbGeometry g = orbGeometry(size(), m_accent, m_on, m_busy);
    p->setRenderHint(QPainter::Antialiasing);

    if (m_part == Arc) {
        QPen arcPen(g.arc.color, g.arc.strokeWidth);
        arcPen.setCapStyle(Qt::RoundCap);
        p->setPen(arcPen);
        // drawArc takes the square around the full circle. A busy sweep of 60 degrees becomes a
        // span of -960.
        const QRectF box(g.center.x() - g.arc.radius, g.center.y() - g.arc.radius, 2 * g.arc.radius, 2 * g.arc.radius);
        // QPainter counts angles counter-clockwise in 1/16 degrees: negate for clockwise.
        p->drawArc(box, 0, qRound(-g.arc.sweepDegrees * 16));
        return;
    }

    QRadialGradient glow(g.center, g.glowRadius);
    // The same colour at zero alpha, so the glow fades out at its radius without a visible edge.
    QColor rim = g.glowCenter;
    rim.setAlpha(0);
    glow.setColorAt(0, g.glowCenter);
    glow.setColorAt(1, rim);
    p->setPen(Qt::NoPen);
    p->setBrush(glow);
    p->drawEllipse(g.center, g.glowRadius, g.glowRadius);

    // Without this the glow's brush would also fill the rings.
    p->setBrush(Qt::NoBrush);
    for (const auto &ring : g.rings) {
        p->setPen(QPen(ring.color, ring.strokeWidth));
        p->drawEllipse(g.center, ring.radius, ring.radius);
    }
}

namespace {
EngineState stateNamed(const QString &name)
{
    for (EngineState s : {EngineState::off, EngineState::preparing, EngineState::starting, EngineState::on,
                          EngineState::stopping, EngineState::error})
        if (engineStateName(s) == name)
            return s;
    // A name that matches no state is treated as off, so a label key is still looked up.
    return EngineState::off;
}
} // namespace

QString ShieldOrbPainter::labelKeyFor(const QString &stateName) const
{
    return engineStateLabelKey(stateNamed(stateName));
}

ShieldIcon::ShieldIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ShieldIcon::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit changed();
    update();
}

void ShieldIcon::setFilled(bool filled)
{
    if (m_filled == filled)
        return;
    m_filled = filled;
    emit changed();
    update();
}

void ShieldIcon::paint(QPainter *p)
{
    const qreal s = std::min(width(), height());
    const qreal stroke = std::max<qreal>(1.5, s * 0.09);
    // A stroke straddles its path, so the outline moves in by half its width to stay inside the
    // item. At 24 by 24 the stroke is 2.16, the inset 1.08 and w 21.84.
    const qreal inset = m_filled ? 0 : stroke / 2;
    const qreal x0 = (width() - s) / 2 + inset;
    const qreal y0 = (height() - s) / 2 + inset;
    const qreal w = s - 2 * inset;
    QPainterPath shield;
    shield.moveTo(x0 + w * 0.5, y0);
    shield.lineTo(x0 + w * 0.9, y0 + w * 0.16);
    // The two curves mirror each other about the middle and meet at the bottom tip; closing the
    // path draws the top left edge.
    shield.cubicTo(x0 + w * 0.9, y0 + w * 0.6, x0 + w * 0.7, y0 + w * 0.86, x0 + w * 0.5, y0 + w);
    shield.cubicTo(x0 + w * 0.3, y0 + w * 0.86, x0 + w * 0.1, y0 + w * 0.6, x0 + w * 0.1, y0 + w * 0.16);
    shield.closeSubpath();
    p->setRenderHint(QPainter::Antialiasing);
    if (m_filled) {
        p->fillPath(shield, m_color);
    } else {
        QPen pen(m_color, stroke);
        pen.setJoinStyle(Qt::RoundJoin);
        p->strokePath(shield, pen);
    }
}

} // namespace halyard
