#pragma once

#include "menu_bar_controller.h"

#include "platform/method_channel.h"

#include <QObject>

#include <memory>

namespace halyard {
class UiEngine;
}

namespace halyard::host {

// Starts the one UI engine that runs the app library, registers the platform
// adapters it uses, and hands the engine to the tray controller.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    MenuBarController &menuBar() { return *m_menuBar; }
    UiEngine *engine() const { return m_engine.get(); }

private:
    std::unique_ptr<MenuBarController> m_menuBar;
    std::unique_ptr<UiEngine> m_engine;
    std::unique_ptr<MethodChannel> m_dnsChannel;
};

} // namespace halyard::host
