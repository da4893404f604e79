/*
 * Each finished file adds to running figures under mutex_, and a copy goes to the report callback
 * after that lock is released, so other threads can keep counting while a report runs. add_file is
 * throttled by the time since last_report_; finish skips that test. send runs callbacks one at a
 * time and swallows what they throw.
 */
#include "core/progress_meter.h"

#include <algorithm>

namespace quarn {

// The interval counts from construction, so files finished within the first 100 ms are counted
// without a report.
ProgressMeter::ProgressMeter(Clock& clock, std::uintmax_t bytes_total, std::uintmax_t files_total, Report report)
    : clock_(clock), report_(std::move(report)), last_report_(clock.now()) {
    figures_.bytes_total = bytes_total;
    figures_.files_total = files_total;
}

void ProgressMeter::add_file(std::uintmax_t bytes) {
    JobProgress now_done;
    {
        std::lock_guard lock(mutex_);
        figures_.bytes_done += bytes;
        ++figures_.files_done;
        // A tree that grew since it was counted never shows more than its whole.
        figures_.bytes_total = std::max(figures_.bytes_total, figures_.bytes_done);
        figures_.files_total = std::max(figures_.files_total, figures_.files_done);
        auto now = clock_.now();
        if (now - last_report_ < REPORT_INTERVAL) return;
        last_report_ = now;
        now_done = figures_;
    }
    send(now_done);
}

void ProgressMeter::restart() {
    std::lock_guard lock(mutex_);
    // Only the done counts go back; the totals, even ones add_file has raised, and last_report_
    // stay.
    figures_.bytes_done = 0;
    figures_.files_done = 0;
}

void ProgressMeter::finish() {
    JobProgress last;
    {
        std::lock_guard lock(mutex_);
        last_report_ = clock_.now();
        last = figures_;
    }
    send(last);
}

JobProgress ProgressMeter::figures() const {
    std::lock_guard lock(mutex_);
    return figures_;
}

void ProgressMeter::send(const JobProgress& figures) {
    if (!report_) return;
    std::lock_guard lock(report_mutex_);
    try {
        report_(figures);
    } catch (...) {
        // A report that does not arrive changes nothing of the job.
    }
}

}  // namespace quarn
