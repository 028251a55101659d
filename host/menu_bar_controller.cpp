#include "menu_bar_controller.h"

#include "tray_icon_image.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>

namespace halyard::host {
namespace {

bool isBusy(const QString &state)
{
    return state == QLatin1String("starting") || state == QLatin1String("preparing") ||
           state == QLatin1String("stopping");
}

QColor trayColour()
{
    return QApplication::palette().color(QPalette::WindowText);
}

} // namespace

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

    m_panel = std::make_unique<PanelWindow>(&engine.qmlEngine(), UiEngine::rootUrl(), hasTray);
    m_menu = std::make_unique<QMenu>();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarController::rebuildMenu);
    rebuildMenu();

    if (!hasTray) {
        m_panel->showNear(QRect());
        return;
    }
    m_tray = std::make_unique<QSystemTrayIcon>(trayIconFor(m_state, trayColour()));
    m_tray->setToolTip(QStringLiteral("Halyard"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &MenuBarController::onActivated);
    m_tray->show();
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
    m_state = state;
    m_stateLabel = label;
    if (m_tray) {
        m_tray->setIcon(trayIconFor(m_state, trayColour()));
        m_tray->setToolTip(QStringLiteral("Halyard \u2014 ") + m_stateLabel);
    }
}

void MenuBarController::rebuildMenu()
{
    m_menu->clear();
    QAction *title = m_menu->addAction(m_stateLabel.isEmpty() ? QStringLiteral("Halyard") : m_stateLabel);
    title->setEnabled(false);
    m_menu->addSeparator();
    QAction *toggle =
        m_menu->addAction(m_state == QLatin1String("on") ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    toggle->setEnabled(!isBusy(m_state));
    connect(toggle, &QAction::triggered, this, &MenuBarController::requestToggle);
    QAction *open = m_menu->addAction(QStringLiteral("Open Halyard"));
    connect(open, &QAction::triggered, this, &MenuBarController::togglePanel);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Halyard"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void MenuBarController::requestToggle()
{
    if (m_channel)
        m_channel->invokeMethod(QStringLiteral("toggle"), CodecValue(), nullptr);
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
    if (m_panel->isVisible()) {
        closePanel();
        return;
    }
    m_panel->showNear(m_tray ? m_tray->geometry() : QRect());
}

void MenuBarController::closePanel()
{
    if (m_panel && m_panel->isTrayPanel())
        m_panel->hide();
}

} // namespace halyard::host
