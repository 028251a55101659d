#pragma once

#include "privileged_runner.h"

namespace halyard::host {

// The helper through pkexec, which shows the desktop's polkit prompt for the
// helper's action and runs it as root once the user approves.
class PkexecRunner : public PrivilegedRunner {
public:
    static constexpr const char *kPkexec = "/usr/bin/pkexec";

    // Where the install put the helper, matching the polkit action's path.
    static QString installedHelperPath();

    explicit PkexecRunner(QString helperPath = installedHelperPath(),
                          QString pkexecPath = QString::fromLatin1(kPkexec));

    bool start(const QStringList &arguments, std::function<void(HelperRun)> finished, QString *whyNot) override;

    // pkexec's own statuses (126 dismissed, 127 not authorised) and the
    // helper's sysexits statuses, as outcomes.
    static HelperOutcome outcomeOf(int exitStatus);

private:
    QString m_helperPath;
    QString m_pkexecPath;
};

} // namespace halyard::host
