#pragma once

#include <stdexcept>

namespace halyard {

// Raised when a catalogue shipped with the program cannot be read.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace halyard
