#pragma once

#include <string>

namespace halyard::cli {

// Thrown while reading the command line (or a value it names); main prints
// the message on one line and exits with status 2.
struct UsageError {
    std::string message;
};

} // namespace halyard::cli
