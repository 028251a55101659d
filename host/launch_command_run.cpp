#include "launch_command_run.h"

#include "menu_bar_controller.h"

namespace halyard::host {

void LaunchCommandRun::start(MenuBarController &menuBar, LaunchCommand command, Answer answer,
                             LaunchCommandLimits limits)
{
    auto *run = new LaunchCommandRun(menuBar, command, std::move(answer), limits);
    // Before the app library has said anything (still starting, or waiting
    // for the terms to be accepted) its state is not known: wait for its
    // first word, but not as long as for a prompt.
    if (menuBar.stateKnown())
        run->decide();
    else
        run->m_quiet.start(limits.quiet);
}

LaunchCommandRun::LaunchCommandRun(MenuBarController &menuBar, LaunchCommand command, Answer answer,
                                   LaunchCommandLimits limits)
    : QObject(&menuBar), m_menuBar(menuBar), m_command(command), m_answer(std::move(answer)), m_limits(limits)
{
    m_quiet.setSingleShot(true);
    m_overall.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &LaunchCommandRun::finish);
    connect(&m_overall, &QTimer::timeout, this, &LaunchCommandRun::finish);
    connect(&menuBar, &MenuBarController::stateApplied, this, [this] {
        m_quiet.stop();
        m_sawBusy = m_sawBusy || isBusyState(m_menuBar.state());
        decide();
    });
    m_overall.start(m_limits.overall);
}

void LaunchCommandRun::decide()
{
    if (!m_answer)
        return; // answered already; waiting only to be deleted
    const QString state = m_menuBar.state();
    if (m_command == LaunchCommand::status) {
        finish();
        return;
    }
    if (isBusyState(state))
        return; // on its way: the overall limit still holds
    if (state == QLatin1String(m_command == LaunchCommand::protect ? "on" : "off")) {
        finish();
        return;
    }
    if (m_toggled) {
        // It moved and came to rest elsewhere (the prompt dismissed, a start
        // that failed): that is the outcome. The old state published again is
        // not; the toggle has yet to show.
        if (m_sawBusy)
            finish();
        else
            m_quiet.start(m_limits.quiet);
        return;
    }
    // Protect from off or from an error (Protect tries again); disconnect
    // only from on: otherwise nothing is on to switch off.
    if (m_command == LaunchCommand::disconnect && state != QLatin1String("on")) {
        finish();
        return;
    }
    m_toggled = true;
    // Two commands at once (two scripts, or a click just before) share one
    // toggle; a second would switch straight back.
    if (!m_menuBar.toggleAwaited())
        m_menuBar.requestToggle();
    m_quiet.start(m_limits.quiet);
}

void LaunchCommandRun::finish()
{
    if (!m_answer)
        return;
    const Answer answer = std::move(m_answer);
    m_answer = nullptr;
    answer(m_menuBar.stateKnown() ? m_menuBar.state() : QStringLiteral("unknown"));
    deleteLater();
}

} // namespace halyard::host
