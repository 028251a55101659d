#include "services/atomic_file.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace halyard {

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &why)
{
    throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path, why).toStdString());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

void replaceFileAtomically(const QString &path, const QByteArray &content)
{
    const QFileInfo target(path);
    const QString directory = target.absolutePath();
    QTemporaryFile temporary(directory + QLatin1Char('/') + target.fileName() + QStringLiteral(".XXXXXX"));
    temporary.setAutoRemove(true);
    if (!temporary.open())
        fail(QStringLiteral("cannot create a temporary for"), path, temporary.errorString());
    if (temporary.write(content) != content.size() || !temporary.flush())
        fail(QStringLiteral("cannot write"), temporary.fileName(), temporary.errorString());
    if (::fsync(temporary.handle()) != 0)
        fail(QStringLiteral("cannot flush"), temporary.fileName(), systemError());
    // Public data, and read by the engine, which runs as a user of its own.
    temporary.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename(2) replaces the old name in one step; QFile::rename would refuse
    // an existing target.
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("cannot install"), path, systemError());
    temporary.setAutoRemove(false);
    // The rename itself is durable only once the folder is on disk.
    const int folder = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace halyard
