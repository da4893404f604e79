#include "support/loopback.h"

#include <stdexcept>

namespace quarn::test {

// Built on the OS's client, so one definition serves both.
bool port_accepts(std::uint16_t port) {
    try {
        LoopbackClient probe(port);
        probe.finish_sending();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace quarn::test
