#pragma once

#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// Whether the desktop is in dark appearance, followed live. The freedesktop
// settings portal ("org.freedesktop.appearance" / "color-scheme") is asked
// first; without a portal, or when it states no preference, the application
// palette's lightness decides.
//
// Whether the desktop asks for reduced motion, followed live: the portal's
// "org.gnome.desktop.interface" / "enable-animations" set to false. Without a
// portal, or without that setting, animations run.
class SystemAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)

public:
    // One per QML engine, owned by it. The parent is explicit so that QML
    // makes its instance through create().
    explicit SystemAppearance(QObject *parent);
    static SystemAppearance *create(QQmlEngine *engine, QJSEngine *);

    bool isDark() const { return m_dark; }
    bool reducedMotion() const { return m_reducedMotion; }

    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 none.
    static std::optional<bool> darkFromColorScheme(const QVariant &value);
    // The portal's enable-animations value: false asks for reduced motion;
    // anything but a boolean says nothing.
    static std::optional<bool> reducedFromEnableAnimations(const QVariant &value);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onPortalSettingChanged(const QDBusMessage &message);

private:
    void readPortal(const QString &nameSpace, const QString &key);
    void take(const QString &nameSpace, const QString &key, const QVariant &value);
    void recompute();

    std::optional<bool> m_portalDark;
    bool m_dark = true;
    bool m_reducedMotion = false;
};

} // namespace halyard
