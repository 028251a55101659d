#pragma once

#include "services/desktop/menu_bar_bridge.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace halyard {

class UiEngine;

// What screens ask of the desktop around them: open an address in the
// browser, the legal documents' addresses, hide the panel. (Quitting is
// Qt.quit(), which the entry point hands to the desktop.)
class AppShell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AppShell *create(QQmlEngine *, QJSEngine *engine);

    explicit AppShell(UiEngine &engine, QObject *parent = nullptr);

    // Through the platform's opener; false when it could not.
    Q_INVOKABLE bool openUrl(const QUrl &url);
    // For the current UI language; the installed copy while the build
    // carries no real origin.
    Q_INVOKABLE QUrl termsUrl() const;
    Q_INVOKABLE QUrl privacyUrl() const;
    // The copy of a legal document (termsUrl(), privacyUrl()) that ships
    // with the app, as the rich text a Text item shows: its body without
    // styles or links. Empty when there is no such copy.
    Q_INVOKABLE QString documentText(const QUrl &address) const;
    // A shortcut ("Ctrl+Q") as the platform writes it in the UI language ("Strg+Q").
    Q_INVOKABLE QString shortcutText(const QString &portable) const;
    // Hides the tray panel (Escape on the first page).
    Q_INVOKABLE void closePanel();
    // Puts plain text on the system clipboard.
    Q_INVOKABLE void copyText(const QString &text);

private:
    QString language() const;

    UiEngine &m_engine;
    MenuBarBridge m_menuBar;
};

} // namespace halyard
