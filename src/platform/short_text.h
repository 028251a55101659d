#pragma once

#include <QString>
#include <QStringView>

namespace halyard {

// `text` cut to at most `limit` characters: a longer text keeps what fits
// before `ellipsis` and ends with it.
QString elided(const QString &text, qsizetype limit, QStringView ellipsis);

// The text of a failed exchange as a result shows it (a resolver answer, a
// probe): one line, at most 80 characters, "..." when cut.
QString shortErrorText(QString text);

} // namespace halyard
