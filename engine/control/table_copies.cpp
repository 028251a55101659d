#include "table_copies.h"

#include "core/blocklist_file.h"
#include "services/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halyard::engine {
namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool sameTimes(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

TableCopies::TableCopies(QString stateDir) : m_dir(QDir(stateDir).filePath(QStringLiteral("tables"))) {}

QString TableCopies::directory() const
{
    return m_dir;
}

bool TableCopies::isSafeId(const QString &id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const bool plain =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            return false;
    }
    return true;
}

TableCopies::Adopted TableCopies::adopt(const QString &id, int fd) const
{
    if (!isSafeId(id))
        return {QString(), QStringLiteral("the table id %1 is not a plain name").arg(id)};
    struct stat source {};
    if (fstat(fd, &source) != 0)
        return {QString(), systemError("the table cannot be examined")};
    // A pipe or a device could be endless or block the loop that answers DNS.
    if (!S_ISREG(source.st_mode))
        return {QString(), QStringLiteral("the table %1 is not a regular file").arg(id)};
    if (source.st_size > BlocklistFile::maxFileBytes)
        return {QString(),
                QStringLiteral("the table %1 is larger than %2 bytes").arg(id).arg(BlocklistFile::maxFileBytes)};
    if (!QDir().mkpath(m_dir))
        return {QString(), QStringLiteral("cannot create %1").arg(m_dir)};

    const QString path = m_dir + QLatin1Char('/') + id + QStringLiteral(".bin");
    struct stat copy {};
    if (stat(QFile::encodeName(path).constData(), &copy) == 0 && S_ISREG(copy.st_mode) &&
        copy.st_size == source.st_size && sameTimes(copy, source))
        return {path, QString()};

    // pread from the start: the caller's offset is its own business, and a
    // file that grows while we read is cut at the size we checked.
    QByteArray bytes(qsizetype(source.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {QString(), systemError("the table cannot be read")};
        if (got == 0)
            break; // shrunk meanwhile: what was there
        done += got;
    }
    bytes.truncate(done);
    try {
        replaceFileAtomically(path, bytes);
    } catch (const std::exception &e) {
        return {QString(), QString::fromUtf8(e.what())};
    }
    // The source's time on the copy is what recognises it next time; a copy
    // that keeps its own time is only copied again.
    if (done == source.st_size) {
        const struct timespec times[2] = {source.st_atim, source.st_mtim};
        utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }
    return {path, QString()};
}

void TableCopies::prune(const QStringList &keep) const
{
    const QDir dir(m_dir);
    for (const QString &name : dir.entryList({QStringLiteral("*.bin")}, QDir::Files)) {
        if (!keep.contains(QFileInfo(name).completeBaseName()))
            QFile::remove(dir.filePath(name));
    }
}

} // namespace halyard::engine
