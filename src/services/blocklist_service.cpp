#include "services/blocklist_service.h"

#include "models/json_read.h"
#include "services/catalogue_error.h"

#include <limits>

namespace halyard {

using Json = nlohmann::ordered_json;

BlocklistService::BlocklistService(std::shared_ptr<const AssetReader> assets) : m_assets(std::move(assets)) {}

QCoro::Task<std::vector<Blocklist>> BlocklistService::load()
{
    if (!m_loaded) {
        const auto text = m_assets->read(QString::fromLatin1(kIndexAsset));
        if (!text)
            throw CatalogueError(
                QStringLiteral("missing asset %1").arg(QString::fromLatin1(kIndexAsset)).toStdString());
        m_lists = parseCatalogue(*text);
        m_loaded = true;
    }
    // A copy on purpose: QCoro 0.8 moves from a non-const lvalue handed to
    // co_return, which would empty the catalogue we keep.
    co_return std::vector<Blocklist>(m_lists);
}

std::vector<Blocklist> BlocklistService::parseCatalogue(const QByteArray &text)
{
    const Json root = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return {};
    const auto listsIt = root.find("lists");
    if (listsIt == root.end() || listsIt->is_null())
        return {};
    if (!listsIt->is_array())
        return {};

    std::vector<Blocklist> lists;
    try {
        for (const auto &element : *listsIt) {
            if (!element.is_object())
                continue;
            Blocklist list;
            const auto id = json_read::text(element, "id");
            if (!id)
                return {};
            list.id = *id;
            list.category = blockCategoryFromId(json_read::text(element, "category").value_or(QStringLiteral("ads")));
            list.name = json_read::text(element, "name").value_or(list.id);
            list.source = json_read::text(element, "source").value_or(QString());
            list.sourceUrl = json_read::text(element, "source_url").value_or(QString());
            list.downloadUrl = json_read::text(element, "download_url").value_or(QString());
            list.license = json_read::text(element, "license").value_or(QString());
            json_read::text(element, "license_url"); // not kept, but must be a text
            list.version = json_read::text(element, "version").value_or(list.version);
            list.entryCount = json_read::integer(element, "entry_count", std::numeric_limits<qint64>::min(),
                                                 std::numeric_limits<qint64>::max())
                                  .value_or(0);
            json_read::text(element, "updated_at");
            lists.push_back(std::move(list));
        }
    } catch (const JsonShapeError &) {
        return {};
    }
    return lists;
}

} // namespace halyard
