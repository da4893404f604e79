#include "cli/interrupt.h"

#include <pthread.h>

#include <csignal>

namespace quarn {

namespace {

sigset_t interrupt_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

// Blocked in this thread, and so in every thread it starts later, so that sigwait gets them.
void catch_interrupts() {
    sigset_t signals = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wait_for_interrupt() {
    sigset_t signals = interrupt_signals();
    int received = 0;
    sigwait(&signals, &received);
}

}  // namespace quarn
