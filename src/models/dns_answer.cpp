#include "models/dns_answer.h"

namespace halyard {

QString hijackVerdictName(HijackVerdict verdict)
{
    switch (verdict) {
    case HijackVerdict::clean: return QStringLiteral("clean");
    case HijackVerdict::suspicious: return QStringLiteral("suspicious");
    case HijackVerdict::hijacked: return QStringLiteral("hijacked");
    case HijackVerdict::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

} // namespace halyard
