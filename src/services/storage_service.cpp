#include "services/storage_service.h"

#include <algorithm>

namespace halyard {
namespace {

// Deeper than anything Halyard stores (its records nest four or five levels),
// and shallow enough that copying, dumping and destroying the value stay far
// from the stack's end.
constexpr int kMaxStoredDepth = 64;

// How deeply the text nests arrays and objects, counted outside strings; a
// value that would nest deeper than `limit` stops the count there. A linear
// scan, so a hostile text cannot make this recurse.
int nestingDepth(const QByteArray &text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

StorageService::StorageService(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) {}

QCoro::Task<std::shared_ptr<StorageService>> StorageService::open(std::shared_ptr<PreferenceStore> store)
{
    if (!store)
        throw std::runtime_error("the preference store is unavailable");
    co_return std::make_shared<StorageService>(std::move(store));
}

QString StorageService::getString(const QString &key, const QString &fallback) const
{
    return m_store->getString(key).value_or(fallback);
}

QCoro::Task<void> StorageService::setString(const QString &key, const QString &value)
{
    return m_store->setString(key, value);
}

bool StorageService::getBool(const QString &key, bool fallback) const
{
    return m_store->getBool(key).value_or(fallback);
}

QCoro::Task<void> StorageService::setBool(const QString &key, bool value)
{
    return m_store->setBool(key, value);
}

std::optional<Json> StorageService::parse(const QString &key) const
{
    const auto text = m_store->getString(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    // A value nested deeper than we ever write is damage (or an attack):
    // parsed, it would be copied recursively until the stack ran out, at
    // every launch.
    if (nestingDepth(utf8, kMaxStoredDepth) > kMaxStoredDepth)
        return std::nullopt;
    // Parse without exceptions: a format error is an expected outcome here.
    Json value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> StorageService::getJson(const QString &key) const
{
    auto value = parse(key);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

std::vector<Json> StorageService::getJsonList(const QString &key) const
{
    std::vector<Json> maps;
    const auto value = parse(key);
    if (!value || !value->is_array())
        return maps;
    for (auto &element : *value) {
        if (element.is_object())
            maps.push_back(std::move(element));
    }
    return maps;
}

QCoro::Task<void> StorageService::setJson(const QString &key, const Json &value)
{
    return m_store->setString(key, QString::fromStdString(value.dump()));
}

QStringList StorageService::getStringList(const QString &key) const
{
    return m_store->getStringList(key).value_or(QStringList());
}

QCoro::Task<void> StorageService::remove(const QString &key)
{
    return m_store->remove(key);
}

} // namespace halyard
