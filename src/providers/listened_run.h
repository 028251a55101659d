#pragma once

#include <QObject>

namespace halyard {

// One run that a holder listens to (diagnostics, auto-fix), shared by the
// listener and the caller of start(): the listener checks `cancelled` after
// every wait before touching the holder, and `settled` releases start()
// exactly once.
class ListenedRun : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
    bool done = false;
    void settle()
    {
        if (done)
            return;
        done = true;
        emit settled();
    }
signals:
    void settled();
};

} // namespace halyard
