#include "core/blocklist_file.h"

#include "models/blocklist_text.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halyard::engine {

std::string normalisedName(std::string_view text)
{
    return normalisedHostName(text);
}

BlocklistFile BlocklistFile::read(const QString &path)
{
    BlocklistFile table;
    // Opened without waiting: a FIFO named here would otherwise hold the
    // engine's only thread until someone writes to it. Only a regular file
    // is a table.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        table.error = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return table;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        table.error = QStringLiteral("%1 is not a regular file").arg(path);
        return table;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        table.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return table;
    }
    if (file.size() > maxFileBytes) {
        table.error = QStringLiteral("%1 is larger than a blocklist can be").arg(path);
        return table;
    }
    // Read at most the bound even if the file grew after the size check.
    const QByteArray text = file.read(maxFileBytes + 1);
    if (text.size() > maxFileBytes) {
        table.error = QStringLiteral("%1 is larger than a blocklist can be").arg(path);
        return table;
    }
    return parse(std::string_view(text.constData(), std::size_t(text.size())));
}

BlocklistFile BlocklistFile::parse(std::string_view text)
{
    BlocklistFile table;
    auto names = std::make_shared<NameSet>();
    table.skippedLines = forEachBlocklistName(text, [&](std::string &&name) {
        if (names->size() >= maxNames)
            return false;
        names->insert(std::move(name));
        return true;
    });
    table.names = std::move(names);
    return table;
}

} // namespace halyard::engine
