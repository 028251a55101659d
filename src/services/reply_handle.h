#pragma once

#include <QNetworkReply>

#include <memory>

namespace halyard {

// Owns a reply from the shared QNetworkAccessManager. An unfinished reply is
// aborted first, so leaving a scope early (a limit, a cap, a thrown error)
// also ends the transfer instead of letting it run on into a reply nobody reads.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

} // namespace halyard
