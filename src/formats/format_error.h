#pragma once
#include <stdexcept>

namespace quarn {

// A file that does not read back as its format says.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quarn
