#pragma once

#include "models/engine_state.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <array>
#include <optional>

namespace halyard {

// Everything the shield orb draws for one frame, as plain numbers, so the
// drawing can be checked without rendering it.
struct OrbCircle {
    qreal radius = 0;
    QColor color;
    qreal strokeWidth = 0;
};

struct OrbArc {
    qreal radius = 0;
    qreal startDegrees = 0; // 0 points right, growing clockwise on screen
    qreal sweepDegrees = 0; // clockwise
    QColor color;
    qreal strokeWidth = 3;
};

struct OrbGeometry {
    QPointF center;
    qreal r = 0;
    qreal glowRadius = 0;
    QColor glowCenter; // fades to transparent at glowRadius
    std::array<OrbCircle, 3> rings;
    std::array<std::optional<OrbCircle>, 2> pulses; // only while on or busy
    OrbArc arc;
};

OrbGeometry orbGeometry(QSizeF size, qreal progress, const QColor &accent, bool on, bool busy);

bool orbIsBusy(EngineState state);

} // namespace halyard
