#pragma once
// Counts a long job's work as it goes and reports it, at most ten times a second.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/clock.h"
#include "core/page_events.h"

namespace quarn {

class ProgressMeter {
public:
    using Report = std::function<void(const JobProgress&)>;
    static constexpr std::chrono::milliseconds REPORT_INTERVAL{100};

    // `report` may be empty: then the meter only counts.
    ProgressMeter(Clock& clock, std::uintmax_t bytes_total, std::uintmax_t files_total, Report report);

    // One file done; from any thread. Reports when the last report is old enough.
    void add_file(std::uintmax_t bytes);
    // Back to nothing done, as a copy that starts over after a failed attempt.
    void restart();
    // Reports the figures as they stand, however soon after the last report: the job's last word.
    void finish();
    JobProgress figures() const;

private:
    void send(const JobProgress& figures);

    Clock& clock_;
    Report report_;
    mutable std::mutex mutex_;  // guards figures_ and last_report_
    JobProgress figures_;
    std::chrono::system_clock::time_point last_report_;
    std::mutex report_mutex_;  // one report at a time: a receiver need not be safe for two
};

}  // namespace quarn
