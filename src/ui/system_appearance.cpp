#include "ui/system_appearance.h"

#include "platform/log_categories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace halyard {
namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

SystemAppearance::SystemAppearance(QObject *parent) : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The slot takes the whole message: with Qt 6.4 a typed slot
        // (QString, QString, QDBusVariant) failed to connect, silently, and
        // the theme never heard of a change.
        if (!bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onPortalSettingChanged(QDBusMessage))))
            qCWarning(lcUi, "cannot follow the desktop's appearance changes: %s",
                      qPrintable(bus.lastError().message()));
        readPortal(kAppearance, kColorScheme);
        readPortal(kInterface, kEnableAnimations);
    }
    recompute();
}

std::optional<bool> SystemAppearance::darkFromColorScheme(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok || scheme == 0 || scheme > 2)
        return std::nullopt;
    return scheme == 1;
}

std::optional<bool> SystemAppearance::reducedFromEnableAnimations(const QVariant &value)
{
    const QVariant enabled = unwrap(value);
    if (enabled.userType() != QMetaType::Bool)
        return std::nullopt;
    return !enabled.toBool();
}

void SystemAppearance::readPortal(const QString &nameSpace, const QString &key)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    // Never block start-up on a portal that is slow to answer.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            take(nameSpace, key, reply.value());
        w->deleteLater();
    });
}

void SystemAppearance::onPortalSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() == 3)
        take(args[0].toString(), args[1].toString(), args[2]);
}

void SystemAppearance::take(const QString &nameSpace, const QString &key, const QVariant &value)
{
    if (nameSpace == kAppearance && key == kColorScheme) {
        m_portalDark = darkFromColorScheme(value);
        recompute();
    } else if (nameSpace == kInterface && key == kEnableAnimations) {
        const bool reduced = reducedFromEnableAnimations(value).value_or(false);
        if (reduced == m_reducedMotion)
            return;
        m_reducedMotion = reduced;
        emit changed();
    }
}

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        recompute();
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::recompute()
{
    bool dark = true;
    if (m_portalDark) {
        dark = *m_portalDark;
    } else if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        dark = app->palette().color(QPalette::Window).lightness() < 128;
    }
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace halyard
