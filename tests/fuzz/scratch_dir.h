#pragma once

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

// A folder for the files a target writes per input, in memory where the
// system offers one: the preference store syncs its file at every write,
// which on a disk costs more than everything under test together.
inline std::unique_ptr<QTemporaryDir> makeScratchDir()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/halyard-fuzz-XXXXXX"));
    return std::make_unique<QTemporaryDir>();
}
