#include "launch_command.h"

namespace halyard::host {
namespace {

struct Spelling {
    LaunchCommand command;
    const char *option;
    const char *line;
};

constexpr Spelling kSpellings[] = {
    {LaunchCommand::open, nullptr, "open\n"},
    {LaunchCommand::protect, "--protect", "protect\n"},
    {LaunchCommand::disconnect, "--disconnect", "disconnect\n"},
    {LaunchCommand::status, "--status", "status\n"},
    {LaunchCommand::help, "--help", nullptr},
    {LaunchCommand::help, "-h", nullptr},
    {LaunchCommand::version, "--version", nullptr},
};

} // namespace

LaunchRequest parseLaunchRequest(const QStringList &arguments)
{
    LaunchRequest request;
    bool chosen = false;
    for (const QString &argument : arguments) {
        for (const Spelling &spelling : kSpellings) {
            if (!spelling.option || argument != QLatin1String(spelling.option))
                continue;
            // Help wins over everything, and asking twice for one thing is one ask.
            if (request.command == LaunchCommand::help || spelling.command == LaunchCommand::help) {
                request = LaunchRequest{LaunchCommand::help, {}};
            } else if (chosen && request.command != spelling.command) {
                request.error = QStringLiteral("%1 cannot be combined with another command").arg(argument);
            } else {
                request.command = spelling.command;
            }
            chosen = true;
        }
    }
    return request;
}

QString launchUsage()
{
    return QStringLiteral("Usage: halyard [--protect | --disconnect | --status | --help | --version]\n"
                          "\n"
                          "Without an option, starts Halyard in the system tray, or opens the panel of\n"
                          "the Halyard that already runs.\n"
                          "\n"
                          "  --protect     switch protection on, as Protect in the panel does, and\n"
                          "                print the state it ended in\n"
                          "  --disconnect  switch protection off and print the state it ended in\n"
                          "  --status      print the protection state\n"
                          "  -h, --help    this text\n"
                          "  --version     print the version\n"
                          "\n"
                          "--protect, --disconnect and --status go to the Halyard that runs for this\n"
                          "user; when none runs, --protect and --disconnect start one first, and\n"
                          "--status reads the system's state itself.\n"
                          "\n"
                          "Exit status: 0 when protection ended as asked (on after --protect and\n"
                          "--status, off after --disconnect), 1 when it did not, 2 when Halyard could\n"
                          "not be asked.\n");
}

QByteArray requestLine(LaunchCommand command)
{
    for (const Spelling &spelling : kSpellings)
        if (spelling.command == command && spelling.line)
            return QByteArray(spelling.line);
    return {};
}

std::optional<LaunchCommand> commandOfLine(QByteArrayView line)
{
    for (const Spelling &spelling : kSpellings)
        if (spelling.line && line == QByteArrayView(spelling.line))
            return spelling.command;
    return std::nullopt;
}

bool expectsAnswer(LaunchCommand command)
{
    return command == LaunchCommand::protect || command == LaunchCommand::disconnect ||
           command == LaunchCommand::status;
}

int exitStatusFor(LaunchCommand command, const QString &state)
{
    const bool on = state == QLatin1String("on");
    return (command == LaunchCommand::disconnect ? state == QLatin1String("off") : on) ? 0 : 1;
}

} // namespace halyard::host
