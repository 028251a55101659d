#include "services/blocklist_download.h"

#include "services/dns_errors.h"
#include "services/http1_get.h"
#include "services/tls_connection.h"

namespace halyard {

namespace {

using Json = nlohmann::ordered_json;

QByteArray textAt(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return {};
    return QByteArray::fromStdString(it->get<std::string>());
}

// Validators go back into a request head: anything that could end a line
// there is not a validator.
QByteArray fieldValue(const QByteArray &value)
{
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return {};
    }
    return value.size() <= 1024 ? value : QByteArray();
}

} // namespace

Json ListValidators::toJson() const
{
    Json json = Json::object();
    json["url"] = url.toStdString();
    if (!etag.isEmpty())
        json["etag"] = etag.toStdString();
    if (!lastModified.isEmpty())
        json["last_modified"] = lastModified.toStdString();
    return json;
}

ListValidators ListValidators::fromJson(const Json &json)
{
    ListValidators validators;
    if (!json.is_object())
        return validators;
    validators.url = QString::fromUtf8(textAt(json, "url"));
    validators.etag = fieldValue(textAt(json, "etag"));
    validators.lastModified = fieldValue(textAt(json, "last_modified"));
    return validators;
}

QCoro::Task<ListDownload> downloadList(QUrl url, ListValidators previous, ListDownloadLimits limits,
                                       TrustAnchors anchors)
{
    ListDownload download;
    if (url.scheme() != QLatin1String("https")) {
        download.error = QStringLiteral("a list is downloaded over https only");
        co_return download;
    }
    const bool conditional = previous.url == url.toString() && !previous.isEmpty();

    Http1GetRequest request;
    request.url = url;
    request.keepBody = limits.maxBytes;
    request.refuseLarger = true;
    request.limit = limits.step;
    request.bodyLimit = limits.body;
    request.tls = tlsConfiguration({});
    request.anchors = std::move(anchors);
    request.userAgent = "Halyard";
    if (conditional) {
        if (!previous.etag.isEmpty())
            request.fields.append({"if-none-match", previous.etag});
        if (!previous.lastModified.isEmpty())
            request.fields.append({"if-modified-since", previous.lastModified});
    }

    try {
        const Http1GetResponse response = co_await http1Get(std::move(request));
        if (response.status == 304 && conditional) {
            download.result = ListDownload::Result::unchanged;
            download.validators = previous;
            co_return download;
        }
        if (response.status != 200) {
            download.error = QStringLiteral("the server answered HTTP %1").arg(response.status);
            co_return download;
        }
        download.result = ListDownload::Result::fetched;
        download.body = response.body;
        download.validators.url = url.toString();
        download.validators.etag = fieldValue(response.field("etag"));
        download.validators.lastModified = fieldValue(response.field("last-modified"));
    } catch (const DnsTimeout &) {
        download.error = QStringLiteral("the download ran out of time");
    } catch (const Http1ResponseError &failure) {
        if (failure.fault == Http1ResponseReader::Fault::cutShort) {
            // What arrived is not kept: the verdict is all the caller needs.
            download.result = ListDownload::Result::fetched;
            download.complete = false;
            download.error = QStringLiteral("the connection ended before the list did");
        } else if (failure.fault == Http1ResponseReader::Fault::tooLarge) {
            download.error = QStringLiteral("the list is larger than %1 bytes").arg(limits.maxBytes);
        } else {
            download.error = QString::fromStdString(failure.what());
        }
    } catch (const std::exception &failure) {
        download.error = QString::fromStdString(failure.what());
    }
    co_return download;
}

} // namespace halyard
