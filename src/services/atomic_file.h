#pragma once

#include <QByteArray>
#include <QString>

namespace halyard {

// Replaces the file at `path` with `content` so a reader sees the old file or
// the new one, whole, and never a mix, even across a crash or power cut: the
// content goes to a temporary beside it (same folder, so the same file
// system), is flushed to disk, and is then renamed over the old name. Throws
// std::runtime_error on any failure, after removing the temporary; the old
// file is then untouched.
void replaceFileAtomically(const QString &path, const QByteArray &content);

} // namespace halyard
