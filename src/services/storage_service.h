#pragma once

#include "platform/preference_store.h"
#include "services/storage_keys.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace halyard {

using Json = nlohmann::ordered_json;

// The app library's only path to persistent settings: typed reads and writes
// over the preference store, plus JSON values stored as text. Damaged JSON
// reads as absent/empty and stays in the store until its owner writes again.
class StorageService {
public:
    explicit StorageService(std::shared_ptr<PreferenceStore> store);

    // Obtains the platform store. Fails (throws) when the store is unavailable.
    static QCoro::Task<std::shared_ptr<StorageService>> open(std::shared_ptr<PreferenceStore> store);

    QString getString(const QString &key, const QString &fallback = {}) const;
    QCoro::Task<void> setString(const QString &key, const QString &value);

    bool getBool(const QString &key, bool fallback = false) const;
    QCoro::Task<void> setBool(const QString &key, bool value);

    std::optional<Json> getJson(const QString &key) const;
    std::vector<Json> getJsonList(const QString &key) const;
    QCoro::Task<void> setJson(const QString &key, const Json &value);

    QStringList getStringList(const QString &key) const;
    QCoro::Task<void> remove(const QString &key);

    PreferenceStore &store() { return *m_store; }

private:
    std::optional<Json> parse(const QString &key) const;

    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace halyard
