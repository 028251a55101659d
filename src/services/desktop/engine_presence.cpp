/*
 * Tells whether the engine's systemd unit file exists in one of four unit directories below a
 * root.
 */
#include "services/desktop/engine_presence.h"

#include <QDir>
#include <QFileInfo>

namespace halyard {

bool filteringEngineInstalled(const QString &root)
{
    // No leading slashes: QDir::filePath returns an absolute path unchanged, which would ignore
    // the root.
    static const char *const kUnitDirs[] = {"usr/lib/systemd/system", "lib/systemd/system",
                                            "usr/local/lib/systemd/system", "etc/systemd/system"};
    const QDir base(root);
    for (const char *dir : kUnitDirs) {
        // isFile() follows links: /dev/null is not a file.
        if (QFileInfo(base.filePath(QString::fromLatin1(dir) + QStringLiteral("/halyard-engine.service"))).isFile())
            return true;
    }
    return false;
}

} // namespace halyard
