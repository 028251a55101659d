#include "ui/ui_engine.h"

namespace halyard {
namespace {
constexpr const char *kEngineProperty = "halyardUiEngine";
}

UiEngine::UiEngine(const QString &name, QObject *parent)
    : QObject(parent), m_messenger(std::make_unique<LocalBinaryMessenger>()),
      m_appMessenger(std::make_unique<LocalBinaryMessenger>()), m_qml(std::make_unique<QQmlEngine>())
{
    LocalBinaryMessenger::connectPeers(*m_messenger, *m_appMessenger);
    setObjectName(name);
    m_qml->setObjectName(name);
    m_qml->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    // Qt 6.4 does not look in the module resource prefix by default.
    m_qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

UiEngine::~UiEngine()
{
    // The QML engine holds bindings into the bootstrap and the localizer.
    m_qml.reset();
}

UiEngine *UiEngine::of(QJSEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<UiEngine *>(engine->property(kEngineProperty).value<QObject *>());
}

QUrl UiEngine::rootUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Halyard/HalyardRoot.qml"));
}

BootEnvironment UiEngine::bootEnvironment() const
{
    BootEnvironment environment = m_hasBootOverride ? m_bootOverride : BootEnvironment{};
    if (!environment.preferences)
        environment.preferences = m_preferences;
    if (!environment.desktop)
        environment.desktop = m_desktop;
    if (!environment.messenger)
        environment.messenger = m_appMessenger.get(); // the app library sends from its own end
    return environment;
}

void UiEngine::run(EntryPoint entry)
{
    entry(*this);
}

} // namespace halyard
