#pragma once

#include "launch_command.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace halyard::host {

class MenuBarController;

// How long a handed-over command waits: for anything to happen after it
// asked the app to toggle (the app may refuse silently, e.g. before the
// terms are accepted), and in all (the user may sit at polkit's prompt).
// Tests shorten them; production keeps the defaults.
struct LaunchCommandLimits {
    std::chrono::milliseconds quiet{10000};
    std::chrono::milliseconds overall{150000};
};

// One handed-over --protect, --disconnect or --status, carried out on the
// running Halyard as a click would: the app is asked to toggle only when the
// state is not the one asked for, and the answer is the state protection
// settles in (or is in when a limit passes; "unknown" when the app has not
// said anything by then). Deletes itself once it answered.
class LaunchCommandRun : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QString &state)>;

    static void start(MenuBarController &menuBar, LaunchCommand command, Answer answer,
                      LaunchCommandLimits limits = {});

private:
    LaunchCommandRun(MenuBarController &menuBar, LaunchCommand command, Answer answer, LaunchCommandLimits limits);
    void decide();
    void finish();

    MenuBarController &m_menuBar;
    LaunchCommand m_command;
    Answer m_answer;
    LaunchCommandLimits m_limits;
    QTimer m_quiet;
    QTimer m_overall;
    bool m_toggled = false;
    // Since the toggle: a settled state before this is the old one.
    bool m_sawBusy = false;
};

} // namespace halyard::host
