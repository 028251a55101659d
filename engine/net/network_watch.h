#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace halyard::engine {

// Notices that the machine moved to another network, so the forwarder can
// drop connections that lead nowhere now and forget upstreams that failed on
// the old one. The unit grants no netlink, so the watch asks instead: which
// source address the kernel would use towards the internet, over IPv4 and
// IPv6. Connecting a UDP socket sends nothing, and needs no privilege.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    using Fingerprint = std::function<QString()>;
    static constexpr std::chrono::milliseconds kInterval{2000};

    explicit NetworkWatch(Fingerprint fingerprint, std::chrono::milliseconds interval = kInterval,
                          QObject *parent = nullptr);

    // "v4 <address> v6 <address>", "none" for a family without a route.
    static QString routeFingerprint();
    // The text of a file: tests change the "network" by writing it.
    static Fingerprint fromFile(const QString &path);

signals:
    void changed();

private:
    void check();

    Fingerprint m_fingerprint;
    QString m_last;
    QTimer m_timer;
};

} // namespace halyard::engine
