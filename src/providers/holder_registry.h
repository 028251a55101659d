#pragma once

#include "providers/provider_scope.h"

namespace halyard {

// Registers every state holder in the scope, in the one fixed order screens
// and holders rely on (the container itself is the scope's own value).
void registerStateHolders(ProviderScope &scope);

} // namespace halyard
