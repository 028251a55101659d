#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace halyard {

// Draws one still layer of the orb: the glow and the rings, or the arc from
// 0 degrees. It is painted again only when the state or the colour changes;
// the arc turns by its item's rotation, which the scene graph applies without
// a repaint (on a GPU, on the render thread). Its colour comes from QML,
// where the theme is.
class ShieldOrbPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(OrbPainter)
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY inputsChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY inputsChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY inputsChanged)

public:
    enum Part { Rings, Arc };
    Q_ENUM(Part)

    explicit ShieldOrbPainter(QQuickItem *parent = nullptr);

    Part part() const { return m_part; }
    QColor accent() const { return m_accent; }
    bool on() const { return m_on; }
    bool busy() const { return m_busy; }
    void setPart(Part part);
    void setAccent(const QColor &accent);
    void setOn(bool on);
    void setBusy(bool busy);

    void paint(QPainter *painter) override;

    // The label key of an engine state given by its name.
    Q_INVOKABLE QString labelKeyFor(const QString &stateName) const;

signals:
    void inputsChanged();

private:
    template <typename T> void assign(T &field, const T &value);

    Part m_part = Rings;
    QColor m_accent = Qt::transparent; // set from the theme by ShieldOrb.qml
    bool m_on = false;
    bool m_busy = false;
};

// The shield in the middle of the orb: filled while protected, outlined otherwise.
class ShieldIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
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
    QColor m_color = Qt::transparent; // set from the theme by ShieldOrb.qml
    bool m_filled = false;
};

} // namespace halyard
