#pragma once

#include <QString>

namespace halyard {

// CLDR cardinal plural categories for the UI languages, for whole numbers.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };

PluralCategory pluralCategory(const QString &languageCode, qint64 n);
QString pluralCategoryName(PluralCategory category);

} // namespace halyard
