#pragma once
#include <stdexcept>

namespace quarn {

// An operation whose feature has not been built into this version yet.
class NotAvailable : public std::runtime_error {
public:
    NotAvailable() : std::runtime_error("not available yet") {}
};

}  // namespace quarn
