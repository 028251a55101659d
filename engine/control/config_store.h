#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace halyard::engine {

// Far more than any real configuration (the tables travel as names, not as
// lists), and little enough that a careless or hostile caller cannot make the
// engine hold much.
inline constexpr qsizetype kMaxConfigBytes = 4 * 1024 * 1024;

struct ParsedConfig {
    nlohmann::ordered_json value;
    QString error; // empty: `value` is a JSON object
};

// The configuration text as the engine accepts it: at most kMaxConfigBytes
// of JSON, an object, nested no deeper than any real configuration is.
ParsedConfig parseConfig(const QByteArray &text);

// The last configuration the engine applied, kept in its state directory so
// a restart (or a crash) brings it back.
class ConfigStore {
public:
    explicit ConfigStore(QString stateDir);

    enum class Found { nothing, config, damaged };
    struct Kept {
        Found found = Found::nothing;
        nlohmann::ordered_json config;
        QString error; // why it is damaged
    };
    Kept load() const;

    // The text as the caller sent it (it passed parseConfig, so it loads
    // again under the same limits), atomically: a crash mid-write leaves the
    // previous file whole.
    bool save(const QByteArray &text, QString *error) const;

    // Moves a kept file that cannot be applied out of the way, so the next
    // start is idle rather than failing on it again, and keeps it to look at.
    bool setAside(QString *error) const;

    QString path() const;
    QString setAsidePath() const;
    QString directory() const { return m_dir; }

private:
    QString m_dir;
};

} // namespace halyard::engine
