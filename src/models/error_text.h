#pragma once

#include <QString>

#include <exception>

namespace halyard {

// What a caught failure says to the user: an engine's own message when it
// gave one, otherwise the exception's text read as UTF-8.
QString errorText(const std::exception &error);

} // namespace halyard
