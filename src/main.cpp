#include "main.h"

#include "platform/asset_reader.h"
#include "providers/holder_registry.h"
#include "ui/ui_engine.h"

#include <QCoreApplication>

namespace halyard {

void halyardMain(UiEngine &engine)
{
    // 1. The UI toolkit's binding: the "Halyard" module registers its C++
    //    types itself, the first time an engine imports it.

    // 2. The localisation layer reads the saved language before anything is shown.
    auto localizer = std::make_unique<Localizer>(engine.preferences(), std::make_shared<AssetReader>());
    localizer->init();
    QCoreApplication::installTranslator(localizer.get());
    QObject::connect(localizer.get(), &Localizer::languageChanged, &engine.qmlEngine(), &QQmlEngine::retranslate);
    engine.setLocalizer(std::move(localizer));

    // "Quit" in the panel asks the toolkit to close; the desktop adapter does it.
    std::shared_ptr<DesktopServices> desktop = engine.desktop();
    QObject::connect(&engine.qmlEngine(), &QQmlEngine::quit, &engine.qmlEngine(), [desktop] {
        if (desktop)
            desktop->requestClose();
        else
            QCoreApplication::quit();
    });

    // 3. The glass effect is Qt5Compat's blur, compiled with the scene graph:
    //    nothing to pre-warm. 4. Orientation requests mean nothing on a desktop.

    // 5. The bootstrap: boot runs once, the first time the bootstrap view asks.
    const BootEnvironment environment = engine.bootEnvironment();
    engine.setBootstrap(std::make_unique<BootstrapController>([environment] { return AppServices::boot(environment); },
                                                              registerStateHolders));
}

} // namespace halyard
