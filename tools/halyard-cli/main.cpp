// halyard-cli: the same resolver service and diagnostics the app uses, for
// people on a terminal and for black-box checks. Exit status: 0 when the
// answer is ok (or the command did its job), 1 when the answer carries an
// error, 2 for a usage or input error, 3 when diagnose had no route out.

#include "diagnose.h"
#include "usage_error.h"

#include "services/dns_service.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace halyard;
using halyard::cli::UsageError;
using json = nlohmann::ordered_json;

namespace {

// What the tool is, then how to use it: the first line a person sees.
constexpr char kHelp[] = "halyard-cli: Halyard's DNS resolver and network diagnostics on a terminal.\n"
                         "It asks and measures; it changes nothing on the machine.\n"
                         "\n"
                         "usage: halyard-cli <command> [options]\n"
                         "\n"
                         "commands:\n"
                         "  resolve     look a name up through the system's resolver, DoH or DoT\n"
                         "  hijack      check whether this network tampers with DNS answers\n"
                         "  benchmark   time DoH resolvers (Quad9, Cloudflare and Google unless named)\n"
                         "  diagnose    run the app's fourteen network tests and print the report\n"
                         "\n"
                         "options for every command:\n"
                         "  --ca-file PEM   trust the certificates in PEM for this run, on top of the\n"
                         "                  system store (verification is never switched off)\n"
                         "  --json          print JSON instead of text\n"
                         "  -h, --help      this text; with a command, that command's help\n"
                         "  --version       print the version\n"
                         "\n"
                         "halyard-cli help <command> (or halyard-cli <command> --help) shows a command's\n"
                         "options and examples.\n"
                         "\n"
                         "exit status: 0 ok, 1 the answer carries an error, 2 a usage or input error,\n"
                         "3 diagnose found no route to the internet (nothing could be measured)\n";

// The statuses promised here are the ones report returns, plus 2 for a UsageError, and port 853 is
// the fallback in run; a change there needs one here.
constexpr char kResolveHelp[] = "halyard-cli resolve: look a name up and print its addresses.\n"
                                "\n"
                                "usage:\n"
                                "  halyard-cli resolve system NAME              through the system's resolver\n"
                                "  halyard-cli resolve doh URL NAME             DNS-over-HTTPS at URL (https://)\n"
                                "  halyard-cli resolve dot HOST NAME [--port N] DNS-over-TLS at HOST (port 853)\n"
                                "\n"
                                "options: --port N (dot only), --ca-file PEM, --json\n"
                                "\n"
                                "examples:\n"
                                "  halyard-cli resolve system example.com\n"
                                "  halyard-cli resolve doh https://dns.quad9.net/dns-query example.com\n"
                                "  halyard-cli resolve dot dns.quad9.net example.com --json\n"
                                "\n"
                                "exit status: 0 addresses came back, 1 no answer (the error is printed),\n"
                                "2 a usage error (an invalid URL or host name among them)\n";

// A verdict of hijacked still counts as a verdict and exits with 0, so a script has to read the
// printed verdict.
constexpr char kHijackHelp[] = "halyard-cli hijack: compare the system's DNS answers with an encrypted\n"
                               "resolver's, and ask for a name that cannot exist, to see whether this\n"
                               "network rewrites DNS.\n"
                               "\n"
                               "usage: halyard-cli hijack --doh-url URL [--ca-file PEM] [--json]\n"
                               "\n"
                               "verdicts: clean, suspicious, hijacked, or unknown when the encrypted resolver\n"
                               "could not be asked (the reason is printed).\n"
                               "\n"
                               "example:\n"
                               "  halyard-cli hijack --doh-url https://dns.quad9.net/dns-query\n"
                               "\n"
                               "exit status: 0 a verdict, 1 unknown, 2 a usage error\n";

// The doubled backslash in the example prints one, the shell's sign that the command goes on in
// the next line.
constexpr char kBenchmarkHelp[] =
    "halyard-cli benchmark: time DoH resolvers over the same names, fastest first.\n"
    "\n"
    "usage: halyard-cli benchmark [--resolver NAME=DOH_URL ...] [--ca-file PEM] [--json]\n"
    "\n"
    "Without --resolver it times the app's catalogue (Quad9, Cloudflare, Google).\n"
    "A resolver that never answered is \"unreachable\", with the reason.\n"
    "\n"
    "examples:\n"
    "  halyard-cli benchmark\n"
    "  halyard-cli benchmark --resolver quad9=https://dns.quad9.net/dns-query \\\n"
    "                        --resolver mine=https://doh.example.net/dns-query\n"
    "\n"
    "exit status: 0 at least one resolver answered, 1 none did, 2 a usage error\n";

// The test ids and their number are typed out by hand, while parseTestIds checks against the
// service's own table, so a test added or renamed there has to be changed here too.
constexpr char kDiagnoseHelp[] =
    "halyard-cli diagnose: run the app's network tests (all fourteen) with the\n"
    "default resolver (Quad9) and print the report; on a terminal it shows each\n"
    "test as it runs.\n"
    "\n"
    "usage: halyard-cli diagnose [--only ID[,ID...] | --no-dot] [--enrich] [--endpoint URL]\n"
    "                            [--doh-url URL] [--dot-host HOST] [--dot-port N]\n"
    "                            [--reach HOST:PORT] [--stun HOST:PORT] [--quic HOST:PORT]\n"
    "                            [--ca-file PEM] [--json]\n"
    "\n"
    "options:\n"
    "  --only ID,...      only these tests, in their usual order\n"
    "  --no-dot           every test but dot\n"
    "  --enrich           ask the probe service (else Cloudflare's trace page) for the\n"
    "                     network's country and add it to the report\n"
    "  --endpoint URL     the probe service's https:// origin for this run, instead\n"
    "                     of the one this build was made with\n"
    "  --doh-url URL      test this DoH resolver instead of the default one's\n"
    "  --dot-host HOST    test this DoT host instead of the default one's\n"
    "  --dot-port N       its port (853 when not given)\n"
    "  --reach HOST:PORT  where reachability and latency connect (else 1.1.1.1,\n"
    "                     then 8.8.8.8, on 443)\n"
    "  --stun HOST:PORT   the STUN server of the udp test (else Google's, 19302)\n"
    "  --quic HOST:PORT   the QUIC server of the quic test (else Google's, 443)\n"
    "\n"
    "Without a probe service, captive_portal asks NetworkManager's connectivity\n"
    "check (when one is set up) and https_reachability and tls_handshake go to the\n"
    "resolver's DoH host; websocket is skipped.\n"
    "\n"
    "test ids: internet_reachability ipv4 ipv6 captive_portal latency dns_resolution\n"
    "          doh dot dns_hijack https_reachability tls_handshake quic websocket udp\n"
    "\n"
    "examples:\n"
    "  halyard-cli diagnose\n"
    "  halyard-cli diagnose --only doh,dot,dns_hijack\n"
    "  halyard-cli diagnose --doh-url https://dns.example.net/dns-query --json\n"
    "\n"
    "exit status: 0 the run finished (whatever it found), 1 the run could not be\n"
    "made, 2 a usage error, 3 no route to the internet: nothing could be measured,\n"
    "so there is no score\n";

// Gives null for a word that is no command; main uses that to choose between the general help and
// an error.
const char *helpFor(const QString &command)
{
    if (command == "resolve")
        return kResolveHelp;
    if (command == "hijack")
        return kHijackHelp;
    if (command == "benchmark")
        return kBenchmarkHelp;
    if (command == "diagnose")
        return kDiagnoseHelp;
    return nullptr;
}

// What parse collects before anyone looks at which command was meant. The first entry of words is
// the command itself, and run decides whether the rest fits it.
struct Command {
    QStringList words; // positional arguments
    bool json = false;
    // Just the path: main reads the file after parsing and puts its certificates in trusted.
    std::optional<QString> caFile;
    TrustAnchors trusted; // what caFile holds
    std::optional<QString> dohUrl;
    // For resolve dot; diagnose has --dot-port instead and refuses this one.
    std::optional<quint16> port;
    // Name and URL pairs in the order given, repeats included.
    std::vector<std::pair<QString, QString>> resolvers;
    // diagnose only; `diagnoseOptions` names the ones given, for the message
    // when another command gets them.
    cli::DiagnoseRequest diagnose;
    QStringList diagnoseOptions;
};

// The number is checked before it is narrowed to 16 bits: 65589 would otherwise wrap round to 53.
// Empty and signed input fails the conversion and gets the same message.
quint16 portValue(const QString &option, const QString &value)
{
    bool ok = false;
    const uint port = value.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        throw UsageError{option.toStdString() + " needs a number from 1 to 65535"};
    return quint16(port);
}

// Goes through the arguments once, with options and words in any order, and throws UsageError at
// the first bad one. A repeated option overwrites its earlier value, except --resolver, which adds
// to a list. "resolve dot HOST NAME --port 5353" gives four words and the port 5353.
Command parse(const QStringList &args)
{
    Command command;
    // Takes the next argument whatever it looks like and moves i onto it, so the loop does not
    // read it again as a word. "--only --json" therefore takes "--json" as the test id, which
    // parseTestIds then refuses.
    auto value = [&](int &i, const QString &option) {
        if (i + 1 >= args.size())
            throw UsageError{option.toStdString() + " needs a value"};
        return args[++i];
    };
    for (int i = 0; i < args.size(); ++i) {
        // Bound to the element and not to i, so it still names the option after value has moved i
        // on; the lines that add arg to diagnoseOptions depend on that.
        const QString &arg = args[i];
        if (arg == "--json") {
            command.json = true;
        } else if (arg == "--ca-file") {
            command.caFile = value(i, arg);
        } else if (arg == "--doh-url") {
            // Used by both hijack and diagnose, so it is not noted in diagnoseOptions, which would
            // make run refuse it for hijack.
            command.dohUrl = cli::parseDohUrl(arg, value(i, arg));
        } else if (arg == "--port") {
            command.port = portValue(arg, value(i, arg));
        } else if (arg == "--only") {
            command.diagnose.only = cli::parseTestIds(value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--no-dot") {
            // Recorded even beside --only; diagnose refuses the pair once the whole line has been
            // read, so their order does not matter.
            command.diagnose.detailed = false;
            command.diagnoseOptions << arg;
        } else if (arg == "--enrich") {
            command.diagnose.enrich = true;
            command.diagnoseOptions << arg;
        } else if (arg == "--endpoint") {
            command.diagnose.endpoint = cli::parseEndpoint(value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--dot-host") {
            command.diagnose.dotHost = cli::parseHost(arg, value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--dot-port") {
            command.diagnose.dotPort = portValue(arg, value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--reach") {
            command.diagnose.reach = cli::parsePeer(arg, value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--stun") {
            command.diagnose.stun = cli::parsePeer(arg, value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--quic") {
            command.diagnose.quic = cli::parsePeer(arg, value(i, arg));
            command.diagnoseOptions << arg;
        } else if (arg == "--resolver") {
            const QString pair = value(i, arg);
            const qsizetype eq = pair.indexOf('=');
            if (eq <= 0 || eq == pair.size() - 1)
                throw UsageError{"--resolver takes NAME=DOH_URL"};
            command.resolvers.emplace_back(pair.left(eq), cli::parseDohUrl(arg, pair.mid(eq + 1)));
        } else if (arg.startsWith("--")) {
            // Two dashes make an option. An argument with a single dash goes on to the words; main
            // has dealt with -h before parse runs.
            throw UsageError{"unknown option " + arg.toStdString()};
        } else {
            command.words << arg;
        }
    }
    return command;
}

// The count includes the command itself, so "resolve doh URL NAME" is 4. It must match exactly,
// and run calls this before it indexes into words, which would otherwise reach past the end.
void expectWords(const Command &command, qsizetype count, const char *shape)
{
    if (command.words.size() != count)
        throw UsageError{std::string("expected: halyard-cli ") + shape};
}

std::string text(const QString &value)
{
    return value.toStdString();
}

void print(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
}

// A missing value stays in the object as null, so a reader finds the same keys whether or not
// there was an error.
json nullable(const std::optional<QString> &value)
{
    return value ? json(text(*value)) : json(nullptr);
}

// Prints one answer and returns the exit status for it. An error is an answer too, so it goes to
// stdout in both formats; "ok" in the JSON and the status come from the same call and agree.
int report(const Command &command, const DnsAnswer &answer)
{
    if (command.json) {
        json addresses = json::array();
        for (const auto &address : answer.addresses)
            addresses.push_back(text(address));
        json out = json::object();
        out["transport"] = text(answer.transport);
        out["addresses"] = std::move(addresses);
        out["latency_ms"] = answer.latencyMs;
        out["error"] = nullable(answer.error);
        out["ok"] = answer.ok();
        print(out.dump());
    } else if (answer.ok()) {
        for (const auto &address : answer.addresses)
            print(text(address));
        print("(" + text(answer.transport) + ", " + std::to_string(answer.latencyMs) + " ms)");
    } else {
        // An answer can fail without an error text, which is what the fallback wording is for.
        print("error: " + text(answer.error.value_or(QStringLiteral("no answer"))) + " (" + text(answer.transport) +
              ", " + std::to_string(answer.latencyMs) + " ms)");
    }
    return answer.ok() ? 0 : 1;
}

// What a DoH resolver answers the test name with, as one line: why it gave
// no addresses.
QCoro::Task<QString> failureOf(DnsService &dns, QString url)
{
    // A fresh query, made after the one that failed, so it can end differently.
    const DnsAnswer answer = co_await dns.resolveDoh(DnsService::testName, url);
    // An error text comes first; without one, success this time is reported as "it answers now",
    // so that a passing fault is not shown as a lasting one.
    co_return answer.error.value_or(answer.ok() ? QStringLiteral("it answers now") : QStringLiteral("no answer"));
}

// Refuses the options and combinations that make no sense here, then hands over to cli::diagnose,
// whose status it passes on.
QCoro::Task<int> diagnose(Command command, std::shared_ptr<DnsService> dns)
{
    expectWords(command, 1, "diagnose [options]");
    // Refused with a pointer to the right option, since ignoring it would test another port than
    // the one asked for.
    if (command.port)
        throw UsageError{"diagnose takes --dot-port, not --port"};
    if (!command.resolvers.empty())
        throw UsageError{"--resolver belongs to benchmark"};
    cli::DiagnoseRequest request = command.diagnose;
    // Both options choose which tests run, so together they could contradict each other, as in
    // "--only dot --no-dot".
    if (request.only && !request.detailed)
        throw UsageError{"--only and --no-dot do not go together"};
    // parse filled in what belongs to diagnose alone; these three are shared with other commands
    // and kept in Command, so they are copied over here.
    request.dohUrl = command.dohUrl;
    request.json = command.json;
    request.trusted = command.trusted;
    co_return co_await cli::diagnose(std::move(request), std::move(dns));
}

// Picks the command by its first word and returns the exit status: 0, 1, or diagnose's 3. It never
// returns 2 itself; a usage error leaves as an exception, which runGuarded turns into that status.
QCoro::Task<int> run(Command command, std::shared_ptr<DnsService> service)
{
    // value(0) gives an empty string when there are no words, where an index would be out of
    // range; the end of this function reports that case.
    const QString verb = command.words.value(0);
    // Handled before the check below, which refuses diagnose's options for the rest. command is
    // moved from here, so nothing after this may run, and the co_return sees to that.
    if (verb == "diagnose")
        co_return co_await diagnose(std::move(command), std::move(service));
    // Names the first such option given: "resolve system example.com --stun h:1" says that --stun
    // belongs to diagnose, instead of dropping it unnoticed.
    if (!command.diagnoseOptions.isEmpty()) {
        throw UsageError{command.diagnoseOptions.first().toStdString() + " belongs to diagnose"};
    }
    // The shared_ptr parameter lives in this coroutine's frame, so the reference holds across
    // every co_await below.
    DnsService &dns = *service;
    if (verb == "resolve") {
        // Empty when the word is missing, which then ends in the throw after the three cases.
        const QString how = command.words.value(1);
        if (how == "system") {
            expectWords(command, 3, "resolve system NAME");
            // The first argument is the word the error message starts with, here the placeholder
            // from the usage line rather than an option.
            const QString name = cli::parseHost("NAME", command.words[2]);
            co_return report(command, co_await dns.resolveSystem(name));
        }
        if (how == "doh") {
            expectWords(command, 4, "resolve doh URL NAME");
            // The command line has the URL before the name; resolveDoh takes them the other way
            // round.
            const QString url = cli::parseDohUrl("URL", command.words[2]);
            const QString name = cli::parseHost("NAME", command.words[3]);
            co_return report(command, co_await dns.resolveDoh(name, url));
        }
        if (how == "dot") {
            expectWords(command, 4, "resolve dot HOST NAME [--port N]");
            const QString host = cli::parseHost("HOST", command.words[2]);
            const QString name = cli::parseHost("NAME", command.words[3]);
            // 853 is the standard port for DNS-over-TLS.
            co_return report(command, co_await dns.resolveDotName(name, host, command.port.value_or(853)));
        }
        throw UsageError{"resolve takes system, doh or dot"};
    }
    if (verb == "hijack") {
        expectWords(command, 1, "hijack --doh-url URL");
        if (!command.dohUrl)
            throw UsageError{"hijack needs --doh-url URL"};
        // Custom mode, so the system's answers are compared with the resolver the user named and
        // not with the default one.
        const DnsSettings settings = DnsSettings{}.copyWith({.mode = DnsMode::custom, .customDohUrl = *command.dohUrl});
        const HijackReport result = co_await dns.detectHijack(settings);
        // The verdict is unknown only when the encrypted resolver gave no
        // answer; the service keeps its error to itself, so ask once more.
        std::optional<QString> reason;
        if (result.verdict == HijackVerdict::unknown)
            reason = co_await failureOf(dns, *command.dohUrl);
        if (command.json) {
            json out = json::object();
            out["verdict"] = text(hijackVerdictName(result.verdict));
            out["detail"] = nullable(result.detail);
            out["reason"] = nullable(reason);
            print(out.dump());
        } else {
            print("verdict: " + text(hijackVerdictName(result.verdict)));
            if (result.detail)
                print("detail: " + text(*result.detail));
            if (reason)
                print("reason: the DoH resolver gave no answer: " + text(*reason));
        }
        // The status says whether a verdict was reached, not whether it was good: hijacked gives 0
        // as well.
        co_return result.verdict == HijackVerdict::unknown ? 1 : 0;
    }
    if (verb == "benchmark") {
        expectWords(command, 1, "benchmark [--resolver NAME=DOH_URL ...]");
        std::vector<DnsProvider> resolvers;
        // Named resolvers take the place of the catalogue; they are not added to it.
        if (command.resolvers.empty()) {
            resolvers = DnsProvider::catalogue();
        } else {
            for (const auto &[name, url] : command.resolvers) {
                DnsProvider provider;
                // The name typed on the command line serves as id and name, so both fields are the
                // same in the JSON.
                provider.id = name;
                provider.name = name;
                provider.dohUrl = url;
                resolvers.push_back(provider);
            }
        }
        // Nine queries can take most of a minute; show that something happens,
        // but only to a person watching (never into a pipe or a file).
        const bool tty = isatty(STDERR_FILENO);
        // Stays empty when stderr is not a terminal.
        DnsService::Progress progress;
        if (tty) {
            progress = [](int done, int total) {
                // The carriage return without a newline makes each count overwrite the one before.
                std::fprintf(stderr, "\rmeasuring %d/%d", done, total);
                std::fflush(stderr);
            };
        }
        const auto results = co_await dns.benchmarkResolvers(resolvers, progress);
        // Clears the counter, or the first result would be printed over its remains on a terminal.
        if (tty)
            std::fputs("\r\033[K", stderr);
        bool anyOk = false;
        // Filled in the loop and printed once after it, so that stdout holds a single JSON array.
        // In text mode each line is printed as its result is handled.
        json list = json::array();
        for (const auto &result : results) {
            anyOk = anyOk || result.ok;
            // The benchmark keeps only its figures; a resolver that never
            // answered is asked once more for the reason.
            std::optional<QString> reason;
            // These extra queries run one after another, after the timing is done, so they do not
            // affect the figures.
            if (!result.ok)
                reason = co_await failureOf(dns, result.provider.dohUrl);
            if (command.json) {
                json item = json::object();
                item["id"] = text(result.provider.id);
                item["name"] = text(result.provider.name);
                item["latency_ms"] = result.latencyMs;
                // latency_ms is written for a failed resolver too, so a reader should look at ok
                // before using it.
                item["ok"] = result.ok;
                item["error"] = nullable(reason);
                list.push_back(std::move(item));
            } else {
                const std::string figure = result.ok
                                               ? std::to_string(result.latencyMs) + " ms"
                                               : "unreachable: " + text(reason.value_or(QStringLiteral("no answer")));
                // Pads the name to 20 bytes to line up the figures; a longer one is not cut, it
                // pushes its figure to the right.
                std::printf("%-20s %s\n", text(result.provider.name).c_str(), figure.c_str());
            }
        }
        if (command.json)
            print(list.dump());
        // One resolver that answered is enough for 0; an unreachable one among them shows in the
        // output but not in the status.
        co_return anyOk ? 0 : 1;
    }
    // Reached when the line held options alone, such as "--json", or nothing.
    if (verb.isEmpty())
        throw UsageError{"no command given"};
    // The word goes through shownValue, which shortens it and replaces what cannot be printed.
    throw UsageError{"no command is called " + cli::shownValue(verb) +
                     " (commands: resolve, hijack, benchmark, diagnose)"};
}

// Turns exceptions into exit statuses. The text of a usage error goes back through the reference
// and is printed by main, so the string has to outlive this coroutine; main owns it and waits for
// the end. Other errors are printed here.
QCoro::Task<int> runGuarded(Command command, std::shared_ptr<DnsService> dns, std::string &usage)
{
    // waitFor must not see an exception (QCoro 0.8 would never return).
    try {
        // The await has to stand inside the try: an exception thrown in a coroutine comes out
        // where it is awaited, and returning the task unawaited would carry it past these
        // handlers.
        co_return co_await run(std::move(command), std::move(dns));
    } catch (const UsageError &error) {
        usage = error.message;
        // main takes 2 to mean that usage holds a message, so a command must not return it for
        // anything else.
        co_return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "halyard-cli: %s\n", error.what());
        co_return 1;
    }
}

// Returns the status as well as printing, so that callers can report and leave in one statement.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "halyard-cli: %s (see halyard-cli --help)\n", message.c_str());
    return 2;
}

// Leaves at once once a command has run, its answer printed. Qt's teardown
// would wait for every system look-up still running in its pool, and one we
// gave up on at its limit can sit in the C library's retries for seconds
// more (glibc: 5 s a try, two tries a name server): on a network that
// swallows DNS a 6-second "resolve system" took 10 to exit. Nothing else is
// left to tear down.
[[noreturn]] void leave(int status)
{
    // _Exit does not flush C's streams. Into a pipe or a file stdout is buffered, so without this
    // the answer just printed could be lost.
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check(); // _Exit skips the check at exit
#endif
    // Runs no destructors and no exit handlers, those of main's own QCoreApplication included.
    // Anything that must happen at the end has to come before this line.
    std::_Exit(status);
}

} // namespace

// Answers --version and help first, then parses, loads the certificates, and runs the command. The
// early ways out return normally, since no look-up has started by then; after a command has run
// the way out is leave.
int main(int argc, char **argv)
{
    // Has to exist before waitFor, which needs Qt's event loop to drive the coroutine.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program's name, so index 0 is the first word the user typed.
    args.removeFirst();
    // Looked for anywhere and before parsing, so it wins over help and over arguments that parse
    // would refuse.
    if (args.contains("--version")) {
        print("halyard-cli " HALYARD_VERSION);
        return 0;
    }
    // "help", "help COMMAND", "COMMAND --help": the command is the first word.
    const bool helpWord = args.value(0) == "help";
    if (helpWord || args.contains("--help") || args.contains("-h")) {
        // Takes the first argument as it is: "resolve --help" finds resolve, while "--json resolve
        // --help" looks up "--json", finds nothing, and prints the general help.
        const QString topic = helpWord ? args.value(1) : args.value(0);
        if (const char *text = helpFor(topic)) {
            std::fputs(text, stdout);
            return 0;
        }
        // An unknown command is an error after the word help alone; "nosuch --help" falls through
        // to the general help and exits with 0.
        if (helpWord && !topic.isEmpty())
            return usageError("no command is called " + cli::shownValue(topic) +
                              " (commands: resolve, hijack, benchmark, diagnose)");
        std::fputs(kHelp, stdout);
        return 0;
    }

    Command command;
    try {
        // Comes before any file is read and before the service is made, so a mistyped option costs
        // nothing but the message.
        command = parse(args);
    } catch (const UsageError &error) {
        return usageError(error.message);
    }

    DnsServiceOptions options;
    if (command.caFile) {
        options.extraCaCertificates = TrustAnchors::fromPemFile(*command.caFile);
        // An empty set ends the run here; going on would use the system store alone, and the user
        // would not learn that the file added nothing.
        if (options.extraCaCertificates.isEmpty()) {
            return usageError("no PEM certificate in " + command.caFile->toStdString());
        }
        // The same certificates go two ways: through options to the DnsService made below, and
        // through the command to the probes that diagnose sets up for itself.
        command.trusted = options.extraCaCertificates;
    }
    auto dns = std::make_shared<DnsService>(options);
    std::string usage;
    // Runs the event loop until the command is done, so usage is filled in by the time status is
    // read.
    const int status = QCoro::waitFor(runGuarded(std::move(command), std::move(dns), usage));
    // Only the usage handler in runGuarded gives 2, so the message is there to print; it is
    // written before leave flushes and ends the process.
    leave(status == 2 ? usageError(usage) : status);
}
