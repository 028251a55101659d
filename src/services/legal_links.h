#pragma once

#include <QString>
#include <QUrl>

namespace halyard {

// The addresses of the terms of use and the privacy policy. Turkish has
// documents of its own; every other language gets the English ones. The
// origin is a build setting (HALYARD_LEGAL_ORIGIN).
class LegalLinks {
public:
    static QString origin();

    static QUrl terms(const QString &locale);
    static QUrl privacy(const QString &locale);

    static bool isTurkish(const QString &locale);
};

} // namespace halyard
