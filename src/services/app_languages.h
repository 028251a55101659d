#pragma once

#include <QString>

#include <vector>

namespace halyard {

// The languages Halyard's interface is offered in, each under its own name
// in its own script. Only the language code ever counts.
class AppLanguages {
public:
    struct Language {
        QString code;
        QString label;
    };

    // en, tr, es, pt, fr, de, ru, ar, hi, zh — the settings screen's order.
    static const std::vector<Language> &supported();

    // The language code of a locale text ("tr_TR", "pt-BR", "iw") in its
    // current form: lower case, region and script dropped, and a deprecated
    // code replaced by its successor ("iw" → "he").
    static QString currentCode(const QString &locale);

    // The offered label for the locale's language, or its current code when
    // the language is not offered ("iw" → "he").
    static QString labelOf(const QString &locale);
};

} // namespace halyard
