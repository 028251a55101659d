#pragma once

#include "models/protection_rules.h"
#include "platform/asset_reader.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace halyard {

// One entry of the shipped blocklist catalogue.
struct Blocklist {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString category READ categoryId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString source MEMBER source)
    Q_PROPERTY(QString sourceUrl MEMBER sourceUrl)
    Q_PROPERTY(QString license MEMBER license)
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(qint64 entryCount MEMBER entryCount)

public:
    QString id; // also the name of the list's table and the key of its version
    BlockCategory category = BlockCategory::ads;
    QString name;
    QString source;
    QString sourceUrl;   // the publisher's page, for people
    QString downloadUrl; // the raw list file; empty: this list is never downloaded
    QString license;
    QString version = QStringLiteral("1");
    qint64 entryCount = 0;

    QString categoryId() const { return blockCategoryId(category); }
};

// The blocklist catalogue shipped as "assets/blocklists/index.json". It is
// read once; a catalogue that is not JSON, or holds a value of the wrong
// type, is an empty catalogue rather than a failed start.
class BlocklistService {
public:
    static constexpr const char *kIndexAsset = "assets/blocklists/index.json";

    explicit BlocklistService(std::shared_ptr<const AssetReader> assets = std::make_shared<AssetReader>());

    // Fails only when the asset itself is missing from the program.
    QCoro::Task<std::vector<Blocklist>> load();
    bool isLoaded() const { return m_loaded; }
    const std::vector<Blocklist> &lists() const { return m_lists; }

    // The catalogue text as the asset holds it, parsed by the rules above.
    static std::vector<Blocklist> parseCatalogue(const QByteArray &text);

private:
    std::shared_ptr<const AssetReader> m_assets;
    std::vector<Blocklist> m_lists;
    bool m_loaded = false;
};

} // namespace halyard
