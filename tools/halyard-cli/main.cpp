// halyard-cli: the same resolver service the app uses, for people on a
// terminal and for black-box checks. Exit status: 0 when the answer is ok (or
// the command did its job), 1 when the answer carries an error, 2 for a usage
// error.

#include "services/dns_service.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace halyard;
using json = nlohmann::ordered_json;

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  halyard-cli resolve system NAME\n"
    "  halyard-cli resolve doh URL NAME\n"
    "  halyard-cli resolve dot HOST NAME [--port N]      (port 853 when not given)\n"
    "  halyard-cli hijack --doh-url URL\n"
    "  halyard-cli benchmark [--resolver NAME=DOH_URL ...]\n"
    "options:\n"
    "  --ca-file PEM   trust the certificates in PEM for this run, on top of the\n"
    "                  system store (verification is never switched off)\n"
    "  --json          print one JSON object (benchmark: a list)\n"
    "exit status: 0 ok, 1 the answer carries an error (hijack: the check could not\n"
    "be made; benchmark: no resolver answered), 2 usage error\n";

struct UsageError {
  std::string message;
};

struct Command {
  QStringList words;  // positional arguments
  bool json = false;
  std::optional<QString> caFile;
  std::optional<QString> dohUrl;
  std::optional<quint16> port;
  std::vector<std::pair<QString, QString>> resolvers;
};

Command parse(const QStringList &args) {
  Command command;
  auto value = [&](int &i, const QString &option) {
    if (i + 1 >= args.size()) throw UsageError{option.toStdString() + " needs a value"};
    return args[++i];
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    if (arg == "--json") {
      command.json = true;
    } else if (arg == "--ca-file") {
      command.caFile = value(i, arg);
    } else if (arg == "--doh-url") {
      command.dohUrl = value(i, arg);
    } else if (arg == "--port") {
      bool ok = false;
      const uint port = value(i, arg).toUInt(&ok);
      if (!ok || port == 0 || port > 65535) throw UsageError{"--port needs a number from 1 to 65535"};
      command.port = quint16(port);
    } else if (arg == "--resolver") {
      const QString pair = value(i, arg);
      const qsizetype eq = pair.indexOf('=');
      if (eq <= 0 || eq == pair.size() - 1) throw UsageError{"--resolver takes NAME=DOH_URL"};
      command.resolvers.emplace_back(pair.left(eq), pair.mid(eq + 1));
    } else if (arg.startsWith("--")) {
      throw UsageError{"unknown option " + arg.toStdString()};
    } else {
      command.words << arg;
    }
  }
  return command;
}

void expectWords(const Command &command, qsizetype count, const char *shape) {
  if (command.words.size() != count) throw UsageError{std::string("expected: halyard-cli ") + shape};
}

std::string text(const QString &value) { return value.toStdString(); }

void print(const std::string &line) { std::fputs((line + "\n").c_str(), stdout); }

json nullable(const std::optional<QString> &value) {
  return value ? json(text(*value)) : json(nullptr);
}

int report(const Command &command, const DnsAnswer &answer) {
  if (command.json) {
    json addresses = json::array();
    for (const auto &address : answer.addresses) addresses.push_back(text(address));
    json out = json::object();
    out["transport"] = text(answer.transport);
    out["addresses"] = std::move(addresses);
    out["latency_ms"] = answer.latencyMs;
    out["error"] = nullable(answer.error);
    out["ok"] = answer.ok();
    print(out.dump());
  } else if (answer.ok()) {
    for (const auto &address : answer.addresses) print(text(address));
    print("(" + text(answer.transport) + ", " + std::to_string(answer.latencyMs) + " ms)");
  } else {
    print("error: " + text(answer.error.value_or(QStringLiteral("no answer"))) + " (" +
          text(answer.transport) + ", " + std::to_string(answer.latencyMs) + " ms)");
  }
  return answer.ok() ? 0 : 1;
}

QCoro::Task<int> run(Command command, DnsService &dns) {
  const QString verb = command.words.value(0);
  if (verb == "resolve") {
    const QString how = command.words.value(1);
    if (how == "system") {
      expectWords(command, 3, "resolve system NAME");
      co_return report(command, co_await dns.resolveSystem(command.words[2]));
    }
    if (how == "doh") {
      expectWords(command, 4, "resolve doh URL NAME");
      co_return report(command, co_await dns.resolveDoh(command.words[3], command.words[2]));
    }
    if (how == "dot") {
      expectWords(command, 4, "resolve dot HOST NAME [--port N]");
      co_return report(command, co_await dns.resolveDotName(command.words[3], command.words[2],
                                                            command.port.value_or(853)));
    }
    throw UsageError{"resolve takes system, doh or dot"};
  }
  if (verb == "hijack") {
    expectWords(command, 1, "hijack --doh-url URL");
    if (!command.dohUrl) throw UsageError{"hijack needs --doh-url URL"};
    const DnsSettings settings =
        DnsSettings{}.copyWith({.mode = DnsMode::custom, .customDohUrl = *command.dohUrl});
    const HijackReport result = co_await dns.detectHijack(settings);
    if (command.json) {
      json out = json::object();
      out["verdict"] = text(hijackVerdictName(result.verdict));
      out["detail"] = nullable(result.detail);
      print(out.dump());
    } else {
      print("verdict: " + text(hijackVerdictName(result.verdict)));
      if (result.detail) print("detail: " + text(*result.detail));
    }
    co_return result.verdict == HijackVerdict::unknown ? 1 : 0;
  }
  if (verb == "benchmark") {
    expectWords(command, 1, "benchmark [--resolver NAME=DOH_URL ...]");
    std::vector<DnsProvider> resolvers;
    if (command.resolvers.empty()) {
      resolvers = DnsProvider::catalogue();
    } else {
      for (const auto &[name, url] : command.resolvers) {
        DnsProvider provider;
        provider.id = name;
        provider.name = name;
        provider.dohUrl = url;
        resolvers.push_back(provider);
      }
    }
    // Nine queries can take most of a minute; show that something happens,
    // but only to a person watching (never into a pipe or a file).
    const bool tty = isatty(STDERR_FILENO);
    DnsService::Progress progress;
    if (tty) {
      progress = [](int done, int total) {
        std::fprintf(stderr, "\rmeasuring %d/%d", done, total);
        std::fflush(stderr);
      };
    }
    const auto results = co_await dns.benchmarkResolvers(resolvers, progress);
    if (tty) std::fputs("\r\033[K", stderr);
    bool anyOk = false;
    json list = json::array();
    for (const auto &result : results) {
      anyOk = anyOk || result.ok;
      if (command.json) {
        json item = json::object();
        item["id"] = text(result.provider.id);
        item["name"] = text(result.provider.name);
        item["latency_ms"] = result.latencyMs;
        item["ok"] = result.ok;
        list.push_back(std::move(item));
      } else {
        const std::string figure =
            result.ok ? std::to_string(result.latencyMs) + " ms" : std::string("unreachable");
        std::printf("%-20s %s\n", text(result.provider.name).c_str(), figure.c_str());
      }
    }
    if (command.json) print(list.dump());
    co_return anyOk ? 0 : 1;
  }
  if (verb.isEmpty()) throw UsageError{"no command given"};
  throw UsageError{"unknown command " + text(verb)};
}

QCoro::Task<int> runGuarded(Command command, DnsService &dns, std::string &usage) {
  // waitFor must not see an exception (QCoro 0.8 would never return).
  try {
    co_return co_await run(std::move(command), dns);
  } catch (const UsageError &error) {
    usage = error.message;
    co_return 2;
  }
}

int usageError(const std::string &message) {
  std::fprintf(stderr, "halyard-cli: %s (see --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  if (args.contains("--help") || args.contains("-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  Command command;
  try {
    command = parse(args);
  } catch (const UsageError &error) {
    return usageError(error.message);
  }

  DnsServiceOptions options;
  if (command.caFile) {
    options.extraCaCertificates = QSslCertificate::fromPath(*command.caFile);
    if (options.extraCaCertificates.isEmpty()) {
      return usageError("no PEM certificate in " + command.caFile->toStdString());
    }
  }
  DnsService dns(options);
  std::string usage;
  const int status = QCoro::waitFor(runGuarded(std::move(command), dns, usage));
  if (status == 2) return usageError(usage);
  return status;
}
