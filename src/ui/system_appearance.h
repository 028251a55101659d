#pragma once

#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace halyard {

// Whether the desktop is in dark appearance, followed live. The freedesktop
// settings portal ("org.freedesktop.appearance" / "color-scheme") is asked
// first; without a portal, or when it states no preference, the application
// palette's lightness decides.
class SystemAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)

public:
    explicit SystemAppearance(QObject *parent = nullptr);

    bool isDark() const { return m_dark; }

    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 none.
    static std::optional<bool> darkFromColorScheme(const QVariant &value);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onPortalSettingChanged(const QDBusMessage &message);

private:
    void readPortal();
    void recompute();

    std::optional<bool> m_portalDark;
    bool m_dark = true;
};

} // namespace halyard
