#pragma once

#include <QString>

#include <optional>

namespace halyard::engine {

// The engine's own copies of the app's blocklist tables. The app keeps its
// tables in the user's home, which the engine (its own user, ProtectHome=)
// cannot read, so the app opens each table and hands the engine the open
// file; the engine copies it into its state directory, where a restart finds
// it again with the kept configuration.
//
// A copy carries its source's modification time: handing the same table
// again finds the copy already whole and copies nothing.
class TableCopies {
public:
    explicit TableCopies(QString stateDir);

    struct Adopted {
        QString path;  // the copy, set on success
        QString error; // why not, otherwise
    };
    // Copies what `fd` reads (a regular file, at most BlocklistFile's cap)
    // as the table `id`. The descriptor stays the caller's.
    Adopted adopt(const QString &id, int fd) const;

    // Deletes the copies of tables no longer in `keep` (ids).
    void prune(const QStringList &keep) const;

    QString directory() const;
    // Ids that could name a file of their own: no separators, no dots first.
    static bool isSafeId(const QString &id);

private:
    QString m_dir;
};

} // namespace halyard::engine
