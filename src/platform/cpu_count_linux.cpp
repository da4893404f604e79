/*
 * Counts the processors in the calling thread's affinity mask; when that cannot be read it takes
 * the hardware count, and 1 when even that is unknown.
 */
#include "platform/cpu_count.h"

#include <sched.h>

#include <thread>

namespace quarn {

std::size_t usable_cpu_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    unsigned installed = std::thread::hardware_concurrency();
    return installed > 0 ? installed : 1;
}

}  // namespace quarn
