#include "ui/widgets/shield_orb_geometry.h"

#include <cmath>

namespace halyard {
namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

OrbGeometry orbGeometry(QSizeF size, qreal progress, const QColor &accent, bool on, bool busy)
{
    OrbGeometry g;
    g.center = QPointF(size.width() / 2, size.height() / 2);
    g.r = size.width() / 2;
    g.glowRadius = 0.62 * g.r;
    g.glowCenter = withAlpha(accent, on ? 0.22 : 0.10);

    const qreal ringAlpha = on ? 0.18 : 0.08;
    const qreal ringRadii[] = {0.50, 0.66, 0.82};
    for (int i = 0; i < 3; ++i)
        g.rings[i] = OrbCircle{ringRadii[i] * g.r, withAlpha(accent, ringAlpha), 1.0};

    if (on || busy) {
        for (int i = 0; i < 2; ++i) {
            const qreal m = std::fmod(progress + 0.5 * i, 1.0);
            g.pulses[i] = OrbCircle{(0.5 + 0.48 * m) * g.r, withAlpha(accent, (1.0 - m) * 0.35), 1.5};
        }
    }

    g.arc.radius = 0.84 * g.r;
    g.arc.startDegrees = progress * 360.0;
    g.arc.sweepDegrees = busy ? 60.0 : 90.0;
    g.arc.color = withAlpha(accent, (on || busy) ? 0.9 : 0.45);
    return g;
}

bool orbIsBusy(EngineState state)
{
    return state == EngineState::preparing || state == EngineState::starting || state == EngineState::stopping;
}

} // namespace halyard
