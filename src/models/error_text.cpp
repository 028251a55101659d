#include "models/error_text.h"

#include "models/engine_state.h"

namespace halyard {

QString errorText(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const EngineStartFailure *>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

} // namespace halyard
