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

    // The origin the build carries when nobody configured a real one.
    static constexpr const char *kPlaceholderOrigin = "https://halyard.example";
    static bool hasRealOrigin() { return origin() != QLatin1String(kPlaceholderOrigin); }

    // Where a document is opened from: the address itself when the origin
    // is real; otherwise the copy installed with the app (its index.html
    // under `pagesDir`, same path), so the link always shows the real text.
    // Unchanged when no such copy exists.
    static QUrl openable(const QUrl &address, const QString &pagesDir = installedPagesDir());
    // share/halyard/legal next to the program's bin directory, or the
    // source tree's pages for a program run from its build directory.
    static QString installedPagesDir();
};

} // namespace halyard
