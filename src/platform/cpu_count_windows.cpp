/*
 * Counts the set bits of the process's affinity mask; a failed call or a zero mask falls back to
 * the hardware count, and an unknown count to 1.
 */
#include "platform/cpu_count.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace quarn {

std::size_t usable_cpu_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process_mask)));
    }
    unsigned installed = std::thread::hardware_concurrency();
    return installed > 0 ? installed : 1;
}

}  // namespace quarn
