#pragma once
#include <cstddef>

namespace quarn {

// How many processors this process may run on (its affinity mask, not merely what is installed); at least 1.
std::size_t usable_cpu_count();

}  // namespace quarn
