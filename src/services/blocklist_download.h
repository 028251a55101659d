#pragma once

#include "services/trust_anchors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace halyard {

// What the last download of a list returned, for the next one's conditional
// request. Tied to the URL: a catalogue that moves a list to another address
// must not send that address the old one's validators.
struct ListValidators {
    QString url;
    QByteArray etag;         // as the server sent it, quotes and W/ included
    QByteArray lastModified; // the HTTP date as sent

    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    nlohmann::ordered_json toJson() const;
    // Fields of the wrong type read as absent; never throws.
    static ListValidators fromJson(const nlohmann::ordered_json &json);
};

// Bounds for one download. Production keeps the defaults; tests shorten them.
struct ListDownloadLimits {
    // The largest list served today (the phishing domains, ~480k names) is
    // about 12 MiB, the unified hosts file about 5 MiB. Four times the
    // largest leaves room to grow while staying under what the engine reads
    // as a table (64 MiB).
    qsizetype maxBytes = qsizetype(48) << 20;
    // Connecting, the response head, and every silence inside the body.
    std::chrono::milliseconds step{30'000};
    // The body as a whole: 48 MiB in five minutes is 160 KiB/s.
    std::chrono::milliseconds body{300'000};
};

struct ListDownload {
    enum class Result { fetched, unchanged, failed };
    Result result = Result::failed;
    QByteArray body;           // when fetched
    bool complete = true;      // false: cut off before its framing said it ended
    ListValidators validators; // what this response gave (fetched), or the ones sent (unchanged)
    QString error;             // when failed, or when not complete
};

// One GET of a list over HTTPS with verification always on. Sends
// If-None-Match / If-Modified-Since from `previous` when it is for this URL;
// a 304 to such a request is `unchanged`. A body over the size limit, a
// stall, a redirect away from https or any status but 200 (and that 304) is
// `failed`; a body cut short is `fetched` with `complete` false, so the
// caller's rule decides about it with the rest. Never throws.
QCoro::Task<ListDownload> downloadList(QUrl url, ListValidators previous, ListDownloadLimits limits,
                                       TrustAnchors anchors);

} // namespace halyard
