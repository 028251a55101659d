#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace halyard {

// Draws the orb's glow, rings, pulses and arc for the current progress. It
// keeps no state between frames; a new frame is painted only when one of its
// four inputs changes.
class ShieldOrbPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY inputsChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY inputsChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY inputsChanged)

public:
    explicit ShieldOrbPainter(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    QColor accent() const { return m_accent; }
    bool on() const { return m_on; }
    bool busy() const { return m_busy; }
    void setProgress(qreal progress);
    void setAccent(const QColor &accent);
    void setOn(bool on);
    void setBusy(bool busy);

    void paint(QPainter *painter) override;

    // The accent and label key of an engine state given by its name.
    Q_INVOKABLE QColor accentFor(const QString &stateName, bool lightTheme) const;
    Q_INVOKABLE QString labelKeyFor(const QString &stateName) const;

signals:
    void inputsChanged();

private:
    template <typename T> void assign(T &field, const T &value);

    qreal m_progress = 0;
    QColor m_accent = QColor::fromRgba(0xFF00C2FF);
    bool m_on = false;
    bool m_busy = false;
};

// The shield in the middle of the orb: filled while protected, outlined otherwise.
class ShieldIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY changed)

public:
    explicit ShieldIcon(QQuickItem *parent = nullptr);
    QColor color() const { return m_color; }
    bool filled() const { return m_filled; }
    void setColor(const QColor &color);
    void setFilled(bool filled);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QColor m_color = Qt::white;
    bool m_filled = false;
};

} // namespace halyard
