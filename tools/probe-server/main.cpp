// halyard-probe-server --cert FILE --key FILE [--listen ADDRESS] [--port N]
//                      [--country-header NAME] [--max-connections N] [--max-per-client N]
//                      [--idle-ms MS] [--head-ms MS]
//
// Prints "PORT <n>" once it listens, then one line on stderr per refused
// request or connection (at a bounded rate, with a count of those not logged).

#include "probe_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslKey>

#include <cstdio>

using namespace halyard;

// Turns the command line into a ProbeServerConfig, starts a ProbeServer on it and runs the Qt
// event loop. Certificate and key are loaded first, then the numeric options are converted and
// range-checked, so the socket is opened only once these have passed. Failures found here before
// the loop go through one helper that prints a line on stderr and gives exit status 2. The port
// goes to stdout only after listening has succeeded, so a parent process can take that line as the
// sign to connect.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The probe service Halyard's diagnostics talk to."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("cert"), QStringLiteral("Certificate chain (PEM)."), QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("Private key (PEM)."), QStringLiteral("file")},
        {QStringLiteral("listen"), QStringLiteral("Address to listen on (default: all)."), QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("TCP port (default 443; 0 picks one)."), QStringLiteral("n"),
         QStringLiteral("443")},
        {QStringLiteral("country-header"), QStringLiteral("Header with the client's country, set by a trusted proxy."),
         QStringLiteral("name")},
        {QStringLiteral("max-connections"), QStringLiteral("Open connections at most (default 512)."),
         QStringLiteral("n"), QStringLiteral("512")},
        {QStringLiteral("max-per-client"),
         QStringLiteral("Open connections from one address (one /64 for IPv6) at most (default 32)."),
         QStringLiteral("n"), QStringLiteral("32")},
        {QStringLiteral("idle-ms"), QStringLiteral("Close a connection idle this long (default 10000)."),
         QStringLiteral("ms"), QStringLiteral("10000")},
        {QStringLiteral("head-ms"),
         QStringLiteral("Close a connection whose TLS handshake, or then request head, takes longer (default 10000)."),
         QStringLiteral("ms"), QStringLiteral("10000")},
    });
    // Handles --help and unknown options by ending the process itself, so the code below runs only
    // with options that parsed.
    parser.process(app);

    const auto fail = [](const QString &text) {
        std::fprintf(stderr, "halyard-probe-server: %s\n", qPrintable(text));
        return 2;
    };
    // The order in the PEM file is kept, so the server's own certificate has to come before its
    // intermediates.
    const auto chain = QSslCertificate::fromPath(parser.value(QStringLiteral("cert")));
    if (chain.isEmpty())
        return fail(QStringLiteral("no certificate in --cert"));
    QFile keyFile(parser.value(QStringLiteral("key")));
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read --key"));
    // QSslKey must be told the algorithm and comes out null when the file holds another kind,
    // hence one attempt for each.
    QSslKey key(&keyFile, QSsl::Ec);
    if (key.isNull()) {
        // The first attempt has already read the file; without the rewind the RSA attempt would
        // start where that one stopped.
        keyFile.seek(0);
        key = QSslKey(&keyFile, QSsl::Rsa);
    }
    if (key.isNull())
        return fail(QStringLiteral("no EC or RSA private key in --key"));

    ProbeServerConfig config;
    config.tls = QSslConfiguration::defaultConfiguration();
    config.tls.setLocalCertificateChain(chain);
    config.tls.setPrivateKey(key);
    config.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The request parser accepts only HTTP/1.x request lines, so ALPN must not agree on h2 with a
    // client that offers both.
    config.tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    if (parser.isSet(QStringLiteral("listen")))
        config.address = QHostAddress(parser.value(QStringLiteral("listen")));
    // Shared by the conversions below: each one overwrites it, so it has to be tested before the
    // next.
    bool ok = true;
    config.port = quint16(parser.value(QStringLiteral("port")).toUInt(&ok));
    if (!ok)
        return fail(QStringLiteral("bad --port"));
    config.countryHeader = parser.value(QStringLiteral("country-header")).toLatin1();
    // Left out, the option yields its default of 512. Zero is rejected because the server refuses
    // once open >= maxConnections, and 0 >= 0 would turn away the first client.
    config.maxConnections = parser.value(QStringLiteral("max-connections")).toInt(&ok);
    if (!ok || config.maxConnections < 1)
        return fail(QStringLiteral("bad --max-connections"));
    config.maxPerClient = parser.value(QStringLiteral("max-per-client")).toInt(&ok);
    if (!ok || config.maxPerClient < 1)
        return fail(QStringLiteral("bad --max-per-client"));
    // Must be positive: a 0 ms timer fires on the next pass of the event loop and would drop a
    // connection at once.
    config.idleMs = parser.value(QStringLiteral("idle-ms")).toInt(&ok);
    if (!ok || config.idleMs < 1)
        return fail(QStringLiteral("bad --idle-ms"));
    config.headMs = parser.value(QStringLiteral("head-ms")).toInt(&ok);
    if (!ok || config.headMs < 1)
        return fail(QStringLiteral("bad --head-ms"));

    ProbeServer server(config);
    if (!server.listen())
        return fail(server.errorString());
    // Read back from the listening server, not from the config, so that --port 0 reports the
    // number the system picked.
    std::printf("PORT %u\n", unsigned(server.port()));
    // Stdout is usually block-buffered when piped, and exec() does not return while serving, so an
    // unflushed line could leave the reader waiting.
    std::fflush(stdout);
    return app.exec();
}
