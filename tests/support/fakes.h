#pragma once
// Stand-ins for what tests cannot or should not use for real: the passing of time and the page.
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "app/window.h"

namespace quarn::test {

// Time that moves only when someone sleeps (or the test says so). Every sleep is recorded and
// returns at once, the whole wait passed unless its stop was asked by then.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                           std::chrono::seconds{1'704'462'302}});
    std::chrono::system_clock::time_point now() override;
    bool sleep_for(double seconds, std::stop_token stop) override;
    void advance(double seconds);
    std::vector<double> sleeps() const;
    // Runs before each sleep returns, with the slept length (lets a test change the world meanwhile).
    void on_sleep(std::function<void(double)> hook);
    // The `nth` sleep from now on (1: the next) ends as if its stop had been asked during it.
    void stop_during_sleep(std::size_t nth);

private:
    mutable std::mutex mutex_;  // guards now_, sleeps_, hook_, stopped_sleep_
    std::chrono::system_clock::time_point now_;
    std::vector<double> sleeps_;
    std::function<void(double)> hook_;
    std::size_t stopped_sleep_ = 0;  // index into sleeps_ plus one; 0: none
};

// One thing the page received: a status line or a page call.
struct PageEvent {
    enum class Kind { status, call } kind;
    std::string text;   // the message or the function name
    std::string color;  // "var(--token)" for status lines
    bool operator==(const PageEvent&) const = default;
};

PageEvent status_event(std::string message, std::string token);
PageEvent call_event(std::string function_name);
std::string describe(const PageEvent& event);
// Lets GoogleTest print events readably in failure messages.
inline void PrintTo(const PageEvent& event, std::ostream* out) { *out << describe(event); }

// One job_ended event.
struct JobEnding {
    std::string kind;
    std::string subject;
    JobOutcome outcome;
    bool operator==(const JobEnding&) const = default;
};

// One job_started or progress event, in the order they came.
struct JobNews {
    std::string kind;
    std::string subject;
    std::optional<JobProgress> figures;  // none for a start
    bool operator==(const JobNews&) const = default;
};

// Records everything sent to the page; page calls can be made to fail.
class RecordingWindow final : public Window {
public:
    void status(std::string_view message, std::string_view color_token) override;
    bool page_call(std::string_view function_name) override;
    void job_started(std::string_view kind, std::string_view subject) override;
    void progress(std::string_view kind, std::string_view subject, const JobProgress& figures) override;
    bool show() override;
    bool hide() override;
    bool minimize() override;
    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path& start) override;
    std::vector<std::filesystem::path> picked_from() const;  // where each folder dialog opened

    std::vector<PageEvent> events() const;  // status lines and page calls, in order
    std::vector<JobEnding> endings() const;
    std::vector<std::string> details() const;   // each ended job's detail, in the order of endings()
    std::vector<JobNews> news() const;          // starts and progress
    std::vector<std::string> statuses() const;  // messages only
    void fail_page_call(const std::string& function_name);
    void set_folder_choice(std::optional<std::vector<std::string>> choice);
    int shows() const;
    int hides() const;
    int minimizes() const;

protected:
    void show_job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                        std::string_view detail) override;

private:
    mutable std::mutex mutex_;  // guards every field
    std::vector<PageEvent> events_;
    std::vector<JobEnding> endings_;
    std::vector<std::string> details_;
    std::vector<JobNews> news_;
    std::vector<std::string> failing_calls_;
    std::optional<std::vector<std::string>> folder_choice_;
    std::vector<std::filesystem::path> picked_from_;
    int shows_ = 0, hides_ = 0, minimizes_ = 0;
};

}  // namespace quarn::test
