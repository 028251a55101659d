#pragma once

#include "privileged_runner.h"

#include <deque>

namespace halyard::host::test {

// Stands in for pkexec and the helper, which need root and a desktop's polkit
// agent: records every run it is asked for and ends each when the test says
// how the user and the helper answered.
class FakePrivilegedRunner : public PrivilegedRunner {
public:
    QList<QStringList> runs; // the helper's arguments, one entry per run started
    bool installed = true;   // false: nothing to run the helper with
    // Called as each run ends successfully, before the manager hears of it:
    // where the test makes the "system" do what the helper would have done.
    std::function<void(const QStringList &)> onSuccess;

    bool start(const QStringList &arguments, std::function<void(HelperRun)> finished, QString *whyNot) override
    {
        if (!installed) {
            if (whyNot)
                *whyNot = QStringLiteral("pkexec is not installed at /usr/bin/pkexec");
            return false;
        }
        runs << arguments;
        m_open.push_back(Open{arguments, std::move(finished)});
        return true;
    }

    int open() const { return int(m_open.size()); }

    // Ends the oldest open run.
    void finish(HelperOutcome outcome, const QString &message = QStringLiteral("done"))
    {
        Open run = std::move(m_open.front());
        m_open.pop_front();
        if (outcome == HelperOutcome::succeeded && onSuccess)
            onSuccess(run.arguments);
        run.finished(HelperRun{outcome, message});
    }

private:
    struct Open {
        QStringList arguments;
        std::function<void(HelperRun)> finished;
    };
    std::deque<Open> m_open;
};

} // namespace halyard::host::test
