/*
 * Keeps one JSON configuration as a file in a state directory and reads it back under the same
 * limits that parseConfig puts on new text. Loading tells a missing file from an unusable one, so
 * a caller can start empty in the first case and set the file aside in the second. Saving does not
 * check the text, so it must have passed parseConfig before.
 */
#include "config_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace halyard::engine {
namespace {

// EngineConfig nests a few levels; this bounds the recursion of whoever
// walks or prints the value later.
constexpr int kMaxDepth = 32;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

ParsedConfig parseConfig(const QByteArray &text)
{
    ParsedConfig parsed;
    // Exactly 4194304 bytes still pass; load() reads up to 4194305, so a longer file fails here.
    if (text.size() > kMaxConfigBytes) {
        parsed.error = QStringLiteral("the configuration is larger than %1 bytes").arg(kMaxConfigBytes);
        return parsed;
    }
    bool tooDeep = false;
    // The outermost object is reported at depth 0 and its members at depth 1. Once the flag is
    // set, everything after it is dropped too.
    const auto depthGuard = [&tooDeep](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json &) {
        if (depth > kMaxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    parsed.value = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), depthGuard,
                                                 /*allow_exceptions=*/false);
    // Tested first, since dropped values would otherwise be reported as wrong content.
    if (tooDeep)
        parsed.error = QStringLiteral("the configuration is nested more than %1 levels deep").arg(kMaxDepth);
    else if (parsed.value.is_discarded())
        parsed.error = QStringLiteral("the configuration is not JSON");
    else if (!parsed.value.is_object())
        parsed.error = QStringLiteral("the configuration is not a JSON object");
    if (!parsed.error.isEmpty())
        parsed.value = nullptr;
    return parsed;
}

ConfigStore::ConfigStore(QString stateDir) : m_dir(std::move(stateDir)) {}

QString ConfigStore::path() const
{
    return QDir(m_dir).filePath(QStringLiteral("config.json"));
}

QString ConfigStore::setAsidePath() const
{
    return QDir(m_dir).filePath(QStringLiteral("config.json.damaged"));
}

ConfigStore::Kept ConfigStore::load() const
{
    Kept kept;
    QFile file(path());
    if (!file.exists())
        return kept;
    // Set before opening, so an unreadable file counts as damaged, not as absent.
    kept.found = Found::damaged;
    if (!file.open(QIODevice::ReadOnly)) {
        kept.error = file.errorString();
        return kept;
    }
    // One byte more than allowed tells a file that is too long from one that fits.
    const ParsedConfig parsed = parseConfig(file.read(kMaxConfigBytes + 1));
    if (!parsed.error.isEmpty()) {
        kept.error = parsed.error;
        return kept;
    }
    kept.found = Found::config;
    kept.config = parsed.value;
    return kept;
}

bool ConfigStore::save(const QByteArray &text, QString *error) const
{
    if (!QDir().mkpath(m_dir))
        return fail(error, QStringLiteral("cannot create %1").arg(m_dir));
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    // Returning without commit() discards the temporary file and leaves the old one.
    if (file.write(text) != text.size())
        return fail(error, file.errorString());
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

bool ConfigStore::setAside(QString *error) const
{
    // QFile::rename does not overwrite, so an earlier damaged file has to go first.
    QFile::remove(setAsidePath());
    if (!QFile::rename(path(), setAsidePath()))
        return fail(error, QStringLiteral("cannot rename %1 to %2").arg(path(), setAsidePath()));
    return true;
}

} // namespace halyard::engine
