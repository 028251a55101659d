#pragma once

#include <QObject>

namespace halyard {

// Offered in the scope for the onboarding tour; nothing reads or changes it yet.
class TourProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool seen READ seen NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
public:
    using QObject::QObject;
    bool seen() const { return false; }
    int step() const { return 0; }
signals:
    void changed();
};

} // namespace halyard
