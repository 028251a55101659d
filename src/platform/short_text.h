#pragma once

#include <QString>
#include <QStringView>

namespace halyard {

// `text` when it has at most `limit` characters; otherwise its first `kept`
// characters followed by `ellipsis`.
QString elided(const QString &text, qsizetype limit, qsizetype kept, QStringView ellipsis);

// The text of a failed exchange as a result shows it (a resolver answer, a
// probe): one line, at most 80 characters, "..." when cut.
QString shortErrorText(QString text);

} // namespace halyard
