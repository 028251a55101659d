#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard::host {

// What a launch of `halyard` asks for. Scripts and desktop shortcuts switch
// protection with the same program users start from the menu.
enum class LaunchCommand {
    open,       // no option: start, or open the running one's panel
    protect,    // --protect
    disconnect, // --disconnect
    status,     // --status
    help,       // --help, -h
    version,    // --version
};

struct LaunchRequest {
    LaunchCommand command = LaunchCommand::open;
    QString error; // not empty: the command line asks for two things at once
};

// Reads the program's arguments (without the program's name). Anything that
// is not one of ours is left to Qt, which takes its own options (-platform,
// -style) and ignores the rest, as Halyard always did.
LaunchRequest parseLaunchRequest(const QStringList &arguments);

QString launchUsage();

// The line a later launch sends to the running Halyard, and back.
QByteArray requestLine(LaunchCommand command);
std::optional<LaunchCommand> commandOfLine(QByteArrayView line);

// Whether the running Halyard answers the request with its state.
bool expectsAnswer(LaunchCommand command);

// The exit status for an answer: 0 when the machine ended up as asked
// (protected after --protect and --status, not after --disconnect), 1 when not.
int exitStatusFor(LaunchCommand command, const QString &state);

} // namespace halyard::host
