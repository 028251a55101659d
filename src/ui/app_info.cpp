#include "ui/app_info.h"

#include "services/app_languages.h"

#if !defined(HALYARD_VERSION) || !defined(HALYARD_BUILD_NUMBER) || !defined(HALYARD_MAKER_NAME)
#error "the version, build number and maker come from the build configuration"
#endif

namespace halyard {

QString AppInfo::version()
{
    return QStringLiteral(HALYARD_VERSION);
}

QString AppInfo::buildNumber()
{
    return QStringLiteral(HALYARD_BUILD_NUMBER);
}

QString AppInfo::versionWithBuild()
{
    return QStringLiteral("%1 (%2)").arg(version(), buildNumber());
}

QString AppInfo::makerName()
{
    return QStringLiteral(HALYARD_MAKER_NAME);
}

QStringList AppInfo::languageCodes()
{
    QStringList codes;
    for (const auto &language : AppLanguages::supported())
        codes << language.code;
    return codes;
}

QString AppInfo::languageLabel(const QString &code)
{
    return AppLanguages::labelOf(code);
}

} // namespace halyard
