#pragma once

#include "models/engine_state.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <array>

namespace halyard {

// What the orb's painted layers draw, as plain numbers, so the drawing can be
// checked without rendering it. Nothing here moves: the arc is drawn from
// 0 degrees and turned as a whole, and the pulses are items of their own
// (ShieldOrb.qml), so a frame of the turning orb repaints nothing.
struct OrbCircle {
    qreal radius = 0;
    QColor color;
    qreal strokeWidth = 0;
};

struct OrbArc {
    qreal radius = 0;
    qreal sweepDegrees = 0; // clockwise on screen from 0, which points right
    QColor color;
    qreal strokeWidth = 3;
};

struct OrbGeometry {
    QPointF center;
    qreal r = 0;
    qreal glowRadius = 0;
    QColor glowCenter; // fades to transparent at glowRadius
    std::array<OrbCircle, 3> rings;
    OrbArc arc;
};

OrbGeometry orbGeometry(QSizeF size, const QColor &accent, bool on, bool busy);

bool orbIsBusy(EngineState state);

} // namespace halyard
