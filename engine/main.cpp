// halyard-engine: the local DNS forwarder that filters the machine's queries.

#include "forwarder.h"
#include "forwarder_options.h"

#include "control/engine_control.h"
#include "control/service_notifier.h"
#include "net/network_watch.h"

#include "platform/log_categories.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace halyard;
using namespace halyard::engine;

namespace {

// Ends with status 2 for a wrong command line, apart from the 1 that main returns when starting
// fails. parseConnectTo relies on this never returning, as it has no return after the call.
[[noreturn]] void usageError(const QString &text)
{
    std::fprintf(stderr, "halyard-engine: %s\n", qPrintable(text));
    std::exit(2);
}

// Splits at the last colon, so "[::1]:5300" gives ::1 and 5300. Port 0 is accepted, unlike for an
// upstream server: it asks for any free port.
ListenAddress parseListen(const QString &text)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    const QHostAddress address(host);
    // Without a colon, the mid() above has read the whole text as the port, so the missing colon
    // is tested on its own.
    if (colon < 0 || !ok || port > 65535 || address.isNull())
        usageError(QStringLiteral("--listen wants ADDRESS:PORT, got \"%1\"").arg(text));
    // Bound elsewhere, the engine would answer DNS for other machines too.
    if (!address.isLoopback())
        usageError(QStringLiteral("--listen %1: the engine answers on loopback addresses only").arg(text));
    return ListenAddress{address, quint16(port)};
}

// HOST:PORT:ADDRESS:PORT, as curl's --connect-to.
ConnectTo parseConnectTo(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool portOk = false;
    bool toPortOk = false;
    if (parts.size() == 4) {
        const ConnectTo pin{parts[0], quint16(parts[1].toUInt(&portOk)), parts[2], quint16(parts[3].toUInt(&toPortOk))};
        if (portOk && toPortOk && !pin.host.isEmpty() && !QHostAddress(pin.address).isNull())
            return pin;
    }
    usageError(QStringLiteral("--connect-to wants HOST:PORT:ADDRESS:PORT, got \"%1\"").arg(text));
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before the command line is processed and before any timer or socket is made.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halyard-engine"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Halyard's local DNS forwarder"));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Loopback address and port to answer on"),
                                    QStringLiteral("address:port"));
    const QCommandLineOption stateDir(QStringLiteral("state-dir"),
                                      QStringLiteral("Where the last configuration is kept"), QStringLiteral("dir"));
    const QCommandLineOption bus(QStringLiteral("bus"), QStringLiteral("D-Bus address instead of the system bus"),
                                 QStringLiteral("address"));
    const QCommandLineOption noBus(QStringLiteral("no-bus"), QStringLiteral("Offer no control interface"));
    const QCommandLineOption configFile(QStringLiteral("config"), QStringLiteral("Apply this configuration at start"),
                                        QStringLiteral("file"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    QStringLiteral("Also trust the certificates in this PEM file"),
                                    QStringLiteral("file"));
    const QCommandLineOption connectTo(QStringLiteral("connect-to"),
                                       QStringLiteral("Reach HOST:PORT at ADDRESS:PORT instead"),
                                       QStringLiteral("host:port:address:port"));
    const QCommandLineOption linkDns(QStringLiteral("link-dns"),
                                     QStringLiteral("The network's own DNS server, instead of asking resolved"),
                                     QStringLiteral("address[:port]"));
    const QCommandLineOption upstreamTimeout(QStringLiteral("upstream-timeout-ms"),
                                             QStringLiteral("How long an upstream may stay silent"),
                                             QStringLiteral("ms"));
    const QCommandLineOption networkFile(QStringLiteral("network-fingerprint-file"),
                                         QStringLiteral("Read the network's identity from this file (tests)"),
                                         QStringLiteral("file"));
    parser.addOptions(
        {listen, stateDir, bus, noBus, configFile, caFile, connectTo, linkDns, upstreamTimeout, networkFile});
    // Ends the program by itself on --help or an unknown option, so the code below sees only
    // options declared above.
    parser.process(app);

    ForwarderOptions options;
    for (const QString &text : parser.values(listen))
        options.listen.push_back(parseListen(text));
    if (options.listen.empty())
        usageError(QStringLiteral("give at least one --listen"));
    for (const QString &text : parser.values(connectTo))
        options.connectTo.push_back(parseConnectTo(text));
    // Passed on as text; Forwarder's constructor parses it and leaves out entries it cannot read.
    // Giving any at all means resolved is not asked.
    options.linkServers = parser.values(linkDns);
    if (parser.isSet(caFile)) {
        options.anchors = TrustAnchors::fromPemFile(parser.value(caFile));
        // Stopping here beats running without the extra certificates, where the cause would show
        // only later as failed connections.
        if (options.anchors.isEmpty())
            usageError(QStringLiteral("--ca-file %1 holds no certificate").arg(parser.value(caFile)));
    }
    if (parser.isSet(upstreamTimeout)) {
        bool ok = false;
        // toInt also reports failure for empty or overlong numbers. The value counts twice: with
        // 300, the next upstream is tried after 300 ms, and a plain server's socket waits 600 ms
        // for a late answer.
        const int ms = parser.value(upstreamTimeout).toInt(&ok);
        if (!ok || ms <= 0)
            usageError(QStringLiteral("--upstream-timeout-ms wants a positive number"));
        options.upstreamTimeout = std::chrono::milliseconds(ms);
    }

    // Before anything can fail or take time: a SIGTERM during start-up still
    // ends the engine cleanly, and the service manager hears why.
    ServiceNotifier notifier;
    notifier.quitOnTerminationSignals();

    // Keeps its own copy of the options, so later changes to `options` would have no effect.
    // Declared after the notifier, it is destroyed before it.
    Forwarder forwarder(options);
    QString error;
    // The sockets are opened before the control interface starts, so an address already in use
    // ends the program before anything is offered on the bus.
    if (!forwarder.listen(&error)) {
        std::fprintf(stderr, "halyard-engine: %s\n", qPrintable(error));
        return 1;
    }

    ControlOptions control;
    control.useBus = !parser.isSet(noBus);
    control.busAddress = parser.value(bus);
    control.stateDir = parser.value(stateDir);
    control.configFile = parser.value(configFile);
    control.notifier = &notifier;
    // Gets the forwarder by reference and the notifier by pointer; both are locals of main and
    // last until the event loop has ended.
    if (!startControl(forwarder, control, &error)) {
        std::fprintf(stderr, "halyard-engine: %s\n", qPrintable(error));
        return 1;
    }

    // Declared after the forwarder and so destroyed first, which leaves no moment when a change
    // could be reported to a forwarder already gone.
    NetworkWatch network(parser.isSet(networkFile) ? NetworkWatch::fromFile(parser.value(networkFile))
                                                   : NetworkWatch::Fingerprint(&NetworkWatch::routeFingerprint));
    QObject::connect(&network, &NetworkWatch::changed, &forwarder, &Forwarder::networkChanged);

    // Listening, configured and on the bus.
    notifier.ready();
    // Lets a parent that asked for port 0 learn the port.
    std::printf("listening\n");
    // Output to a pipe is held back in a buffer, so without the flush a waiting parent would not
    // see the line while the engine runs.
    std::fflush(stdout);
    // Queries, timeouts and control calls are served from here on; until this loop runs, the
    // timers do not fire.
    return app.exec();
}
