#pragma once

#include <QString>
#include <QUrl>

namespace halyard {

// The desktop's odds and ends the app library asks for: where its support
// files live, opening a page in the browser, the clipboard, and closing.
// Haptic feedback has no desktop counterpart and is not offered.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    virtual QString applicationSupportDirectory() const;
    virtual bool openUrl(const QUrl &url);
    virtual void setClipboardText(const QString &text);
    virtual void requestClose();
};

} // namespace halyard
