#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace halyard::host {

// How one run of the DNS helper behind the system's authorisation prompt
// ended.
enum class HelperOutcome {
    succeeded,
    dismissed,       // the user closed the prompt
    notAuthorised,   // refused, or no prompt could be shown (no polkit agent)
    resolvedMissing, // the helper found no systemd-resolved to configure
    failed,          // anything else; the message says what
};

struct HelperRun {
    HelperOutcome outcome = HelperOutcome::failed;
    QString message; // for the log: the helper's own last words, or why it never ran
};

// Runs halyard-dns-helper with privilege after the user approves. The
// arguments are the helper's own ("apply <url>", "apply-dot <host>
// <address>...", "remove"); where the helper is and how approval is asked
// for belong to the implementation.
class PrivilegedRunner {
public:
    virtual ~PrivilegedRunner() = default;

    // Starts one run and returns at once: the prompt may stay open for as
    // long as the user likes. `finished` is called exactly once, later, on
    // this thread. False (with `whyNot`) when nothing could be started, in
    // which case `finished` is never called.
    virtual bool start(const QStringList &arguments, std::function<void(HelperRun)> finished, QString *whyNot) = 0;
};

} // namespace halyard::host
