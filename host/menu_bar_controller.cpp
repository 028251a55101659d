#include "menu_bar_controller.h"

#include "tray_icon_image.h"

#include "providers/settings_provider.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

namespace halyard::host {
namespace {

// The tray's words come from the same translation tables as the panel's,
// through the application's translator, so both speak the current language.
QString trayText(const QString &key)
{
    return QCoreApplication::translate("MenuBarController", key.toUtf8().constData());
}

QColor trayColour()
{
    return QApplication::palette().color(QPalette::WindowText);
}

} // namespace

bool isBusyState(const QString &state)
{
    return state == QLatin1String("starting") || state == QLatin1String("preparing") ||
           state == QLatin1String("stopping");
}

MenuBarController::MenuBarController(QObject *parent) : QObject(parent) {}

MenuBarController::~MenuBarController()
{
    if (m_channel)
        m_channel->setMethodCallHandler({});
}

void MenuBarController::attach(UiEngine &engine, bool hasTray)
{
    m_channel = std::make_unique<MethodChannel>(engine.messenger(), QString::fromLatin1(kChannel));
    // The handler holds the controller weakly and answers success once it is gone.
    QPointer<MenuBarController> self(this);
    m_channel->setMethodCallHandler([self](const MethodCall &call, MethodResult result) {
        if (!self) {
            result.success();
            return;
        }
        self->handle(call, result);
    });

    // The tool tip follows a language change at once; the menu is rebuilt
    // whenever it opens.
    if (Localizer *localizer = engine.localizer())
        connect(localizer, &Localizer::languageChanged, this, &MenuBarController::updateToolTip);

    m_panel = std::make_unique<PanelWindow>(&engine.qmlEngine(), UiEngine::rootUrl(), hasTray);
    m_menu = std::make_unique<QMenu>();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarController::rebuildMenu);
    rebuildMenu();
    followConsent(engine);

    if (!hasTray) {
        m_panel->showNear(QRect());
        return;
    }
    m_tray = std::make_unique<QSystemTrayIcon>(trayIconFor(m_state, trayColour()));
    m_tray->setToolTip(QStringLiteral("Halyard"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &MenuBarController::onActivated);
    m_tray->show();
    prepareWhenBooted(engine);
}

void MenuBarController::whenBooted(UiEngine &engine, std::function<void()> then)
{
    BootstrapController *bootstrap = engine.bootstrap();
    if (!bootstrap || bootstrap->status() != BootstrapController::Booting) {
        then();
        return;
    }
    auto booted = std::make_shared<QMetaObject::Connection>();
    *booted = connect(bootstrap, &BootstrapController::changed, this, [bootstrap, booted, then] {
        if (bootstrap->status() == BootstrapController::Booting)
            return;
        disconnect(*booted);
        then();
    });
}

void MenuBarController::prepareWhenBooted(UiEngine &engine)
{
    // The panel is prepared with what the first click will show: the app,
    // not the splash it replaces once the services are ready.
    QPointer<PanelWindow> panel(m_panel.get());
    whenBooted(engine, [panel] {
        // After the views have swapped in the app for the splash.
        QTimer::singleShot(0, panel, [panel] {
            if (panel && !panel->isOpen())
                panel->prepare();
        });
    });
}

void MenuBarController::followConsent(UiEngine &engine)
{
    // A first launch (or new terms) shows the consent at once: a tray icon
    // alone would leave a new user wondering what happened.
    QPointer<MenuBarController> self(this);
    UiEngine *ui = &engine;
    whenBooted(engine, [self, ui] {
        BootstrapController *bootstrap = ui->bootstrap();
        SettingsProvider *settings =
            bootstrap && bootstrap->scope() ? bootstrap->scope()->read<SettingsProvider>() : nullptr;
        if (!self || !settings)
            return;
        self->m_termsAccepted = settings->termsAccepted();
        connect(settings, &SettingsProvider::changed, self,
                [self, settings] { self->m_termsAccepted = settings->termsAccepted(); });
        if (!self->m_termsAccepted)
            self->openPanel();
    });
}

void MenuBarController::handle(const MethodCall &call, const MethodResult &result)
{
    if (call.method == QLatin1String("setState")) {
        const CodecValue *state = call.arguments.find(QStringLiteral("state"));
        if (!state || !state->is<QString>()) {
            result.notImplemented();
            return;
        }
        const CodecValue *label = call.arguments.find(QStringLiteral("label"));
        const QString *labelText = label ? label->get<QString>() : nullptr;
        applyState(*state->get<QString>(), labelText ? *labelText : *state->get<QString>());
        result.success();
    } else if (call.method == QLatin1String("close")) {
        closePanel();
        result.success();
    } else {
        result.notImplemented();
    }
}

void MenuBarController::applyState(const QString &state, const QString &label)
{
    m_stateKnown = true;
    if (state != m_stateAtToggle)
        m_sinceToggle.invalidate(); // the toggle showed
    m_state = state;
    m_stateLabel = label;
    if (m_tray)
        m_tray->setIcon(trayIconFor(m_state, trayColour()));
    updateToolTip();
    emit stateApplied();
}

QString MenuBarController::stateLabel() const
{
    // The panel's own words for the state, so the tray and the panel never
    // name one state two ways; the app's label only for a state the tables
    // do not know.
    const QString key = QStringLiteral("panel_") + m_state;
    const QString words = trayText(key);
    if (words != key)
        return words;
    return m_stateLabel.isEmpty() ? m_state : m_stateLabel;
}

void MenuBarController::updateToolTip()
{
    if (m_tray && m_stateKnown)
        m_tray->setToolTip(trayText(QStringLiteral("trayTooltip")).arg(stateLabel()));
}

void MenuBarController::rebuildMenu()
{
    m_menu->clear();
    QAction *title = m_menu->addAction(m_stateKnown ? stateLabel() : QStringLiteral("Halyard"));
    title->setEnabled(false);
    m_menu->addSeparator();
    QAction *toggle = m_menu->addAction(
        trayText(m_state == QLatin1String("on") ? QStringLiteral("disconnect") : QStringLiteral("protect")));
    // Before the terms are accepted the app switches nothing on.
    toggle->setEnabled(!isBusyState(m_state) && m_termsAccepted);
    connect(toggle, &QAction::triggered, this, &MenuBarController::requestToggle);
    // The item toggles the panel; it says which way it goes.
    const bool open = m_panel && m_panel->isOpen();
    QAction *panelItem = m_menu->addAction(trayText(open ? QStringLiteral("trayClose") : QStringLiteral("trayOpen")));
    connect(panelItem, &QAction::triggered, this, &MenuBarController::togglePanel);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(trayText(QStringLiteral("quit")));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void MenuBarController::requestToggle()
{
    if (!m_channel)
        return;
    m_stateAtToggle = m_state;
    m_sinceToggle.start();
    m_channel->invokeMethod(QStringLiteral("toggle"), CodecValue(), nullptr);
}

bool MenuBarController::toggleAwaited() const
{
    // Not for ever: an app that ignored the toggle (the terms not accepted
    // yet) must not keep a later command from asking again.
    return m_sinceToggle.isValid() && m_state == m_stateAtToggle && m_sinceToggle.elapsed() < kToggleAwaitedMs;
}

void MenuBarController::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        togglePanel();
}

void MenuBarController::togglePanel()
{
    if (!m_panel)
        return;
    if (m_panel->isOpen()) {
        closePanel();
        return;
    }
    m_panel->showNear(m_tray ? m_tray->geometry() : QRect());
}

void MenuBarController::openPanel()
{
    if (!m_panel)
        return;
    if (!m_panel->isOpen()) {
        m_panel->showNear(m_tray ? m_tray->geometry() : QRect());
        return;
    }
    // Already open, perhaps minimised or behind other windows: bring it
    // forward where the user left it.
    m_panel->setWindowStates(m_panel->windowStates() & ~Qt::WindowMinimized);
    m_panel->raise();
    m_panel->requestActivate();
}

void MenuBarController::closePanel()
{
    if (m_panel && m_panel->isTrayPanel() && m_panel->isOpen())
        m_panel->hide();
}

} // namespace halyard::host
