// Holds one job lock until it is killed, as a job of another program would, then dies holding it:
// lock_holder LOCK_FOLDER KEY READY_FILE (READY_FILE appears once the lock is held).
#include <chrono>
#include <fstream>
#include <thread>

#include "core/job_locks.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    quarn::JobLocks locks{std::filesystem::path(argv[1])};
    quarn::JobLocks::Hold hold = locks.hold(argv[2]);
    std::ofstream(argv[3]) << "held\n";
    for (;;) std::this_thread::sleep_for(std::chrono::minutes(1));
}
