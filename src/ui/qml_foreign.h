#pragma once

#include "models/compat_profile.h"
#include "models/diagnostics.h"
#include "models/dns_answer.h"
#include "models/dns_config.h"
#include "models/protection_rules.h"
#include "platform/localizer.h"
#include "services/blocklist_service.h"
#include "services/software_licences.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// Types of the "Halyard" module whose classes live in layers that know nothing
// of QML (they include no QtQml), declared to the module from here.

// The localizer lives in the platform layer, which knows nothing of QML; this
// declares it to the "Halyard" module from here. QML's instance is the UI
// engine's.
struct LocalizerForeign {
    Q_GADGET
    QML_FOREIGN(halyard::Localizer)
    QML_NAMED_ELEMENT(Localizer)
    QML_SINGLETON
public:
    static Localizer *create(QQmlEngine *, QJSEngine *engine);
};

// The records the holders hand to QML, as value types of the module (and
// lists of them as sequences). They are plain gadgets in the model layer.
struct DnsProviderForeign {
    Q_GADGET
    QML_FOREIGN(halyard::DnsProvider)
    QML_VALUE_TYPE(dnsProvider)
};

struct DnsAnswerForeign {
    Q_GADGET
    QML_FOREIGN(halyard::DnsAnswer)
    QML_VALUE_TYPE(dnsAnswer)
};

struct ResolverBenchmarkForeign {
    Q_GADGET
    QML_FOREIGN(halyard::ResolverBenchmark)
    QML_VALUE_TYPE(resolverBenchmark)
};

struct CompatibilityProfileForeign {
    Q_GADGET
    QML_FOREIGN(halyard::CompatibilityProfile)
    QML_VALUE_TYPE(compatibilityProfile)
};

struct ProfileAttemptForeign {
    Q_GADGET
    QML_FOREIGN(halyard::ProfileAttempt)
    QML_VALUE_TYPE(profileAttempt)
};

struct TestResultForeign {
    Q_GADGET
    QML_FOREIGN(halyard::TestResult)
    QML_VALUE_TYPE(testResult)
};

struct DiagnosticsReportForeign {
    Q_GADGET
    QML_FOREIGN(halyard::DiagnosticsReport)
    QML_VALUE_TYPE(diagnosticsReport)
};

struct DomainRuleForeign {
    Q_GADGET
    QML_FOREIGN(halyard::DomainRule)
    QML_VALUE_TYPE(domainRule)
};

struct BlocklistForeign {
    Q_GADGET
    QML_FOREIGN(halyard::Blocklist)
    QML_VALUE_TYPE(blocklist)
};

struct BlocklistTableForeign {
    Q_GADGET
    QML_FOREIGN(halyard::BlocklistTable)
    QML_VALUE_TYPE(blocklistTable)
};

struct SoftwareLicenceForeign {
    Q_GADGET
    QML_FOREIGN(halyard::SoftwareLicence)
    QML_VALUE_TYPE(softwareLicence)
};

} // namespace halyard
