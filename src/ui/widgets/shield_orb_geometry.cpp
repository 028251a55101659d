/*
 * Turns an item's size, accent colour and state into the radii, colours and angles the orb is
 * painted from, keeping no state of its own.
 */
#include "ui/widgets/shield_orb_geometry.h"

namespace halyard {
namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

OrbGeometry orbGeometry(QSizeF size, const QColor &accent, bool on, bool busy)
{
    // Radii scale from half the width; the height only places the centre. At 200 by 200, r is 100,
    // the glow 62 and the arc 84.
    OrbGeometry g;
    g.center = QPointF(size.width() / 2, size.height() / 2);
    g.r = size.width() / 2;
    g.glowRadius = 0.62 * g.r;
    g.glowCenter = withAlpha(accent, on ? 0.22 : 0.10);

    const qreal ringAlpha = on ? 0.18 : 0.08;
    const qreal ringRadii[] = {0.50, 0.66, 0.82};
    for (int i = 0; i < 3; ++i)
        g.rings[i] = OrbCircle{ringRadii[i] * g.r, withAlpha(accent, ringAlpha), 1.0};

    g.arc.radius = 0.84 * g.r;
    g.arc.sweepDegrees = busy ? 60.0 : 90.0;
    g.arc.color = withAlpha(accent, (on || busy) ? 0.9 : 0.45);
    return g;
}

bool orbIsBusy(EngineState state)
{
    return state == EngineState::preparing || state == EngineState::starting || state == EngineState::stopping;
}

} // namespace halyard
