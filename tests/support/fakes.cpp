/*
 * Stands in for the clock and the window so that tests run without real waiting or a real page.
 * FakeClock moves its time forward at once when asked to sleep and notes each duration.
 * RecordingWindow stores what it is told and returns answers that the test has set beforehand.
 * Each object guards its state with one mutex, and the getters return copies, so a test may look
 * while other threads are still reporting.
 */
#include "support/fakes.h"

#include <algorithm>

#include "core/json.h"

namespace quarn::test {

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point FakeClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

// Returns true if the sleep ran its full length, and false if a stop was requested or this is the
// sleep chosen by stop_during_sleep. The time advances in full in either case.
bool FakeClock::sleep_for(double seconds, std::stop_token stop) {
    std::function<void(double)> hook;
    bool stopped_here = false;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(seconds);
        stopped_here = sleeps_.size() == stopped_sleep_;
        now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
        hook = hook_;
    }
    // Called on a copy and without the lock, so the hook may itself use the clock, for instance
    // advance(). With the mutex held that would deadlock.
    if (hook) hook(seconds);
    return !stopped_here && !stop.stop_requested();
}

// Counts from the present: after three recorded sleeps, nth 1 picks the fourth. Zero picks none,
// because the next sleep already makes the count larger. A new call replaces the earlier choice.
void FakeClock::stop_during_sleep(std::size_t nth) {
    std::lock_guard lock(mutex_);
    stopped_sleep_ = sleeps_.size() + nth;
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

std::vector<double> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void FakeClock::on_sleep(std::function<void(double)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// Wraps the token as a CSS variable, so expected events and those recorded by
// RecordingWindow::status are built in the same way and can be compared.
PageEvent status_event(std::string message, std::string token) {
    return PageEvent{PageEvent::Kind::status, std::move(message), "var(" + token + ")"};
}

PageEvent call_event(std::string function_name) {
    return PageEvent{PageEvent::Kind::call, std::move(function_name), ""};
}

std::string describe(const PageEvent& event) {
    switch (event.kind) {
        case PageEvent::Kind::status: return "status(" + event.text + ", " + event.color + ")";
        case PageEvent::Kind::call: return "call(" + event.text + ")";
    }
    return "?";
}

void RecordingWindow::status(std::string_view message, std::string_view color_token) {
    std::lock_guard lock(mutex_);
    events_.push_back(status_event(std::string(message), std::string(color_token)));
}

// The call is recorded even if it is set to fail, so a test can see that it was attempted.
bool RecordingWindow::page_call(std::string_view function_name) {
    std::lock_guard lock(mutex_);
    std::string name(function_name);
    events_.push_back(call_event(name));
    return std::find(failing_calls_.begin(), failing_calls_.end(), name) == failing_calls_.end();
}

void RecordingWindow::show_job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                                     std::string_view detail) {
    std::lock_guard lock(mutex_);
    // The detail goes to a list of its own at the same index as its ending, so endings can be
    // compared without regard to the wording.
    endings_.push_back(JobEnding{std::string(kind), std::string(subject), outcome});
    details_.emplace_back(detail);
}

std::vector<std::string> RecordingWindow::details() const {
    std::lock_guard lock(mutex_);
    return details_;
}

// A start is an entry without figures. It shares one list with the progress reports, which
// preserves their order.
void RecordingWindow::job_started(std::string_view kind, std::string_view subject) {
    std::lock_guard lock(mutex_);
    news_.push_back(JobNews{std::string(kind), std::string(subject), std::nullopt});
}

void RecordingWindow::progress(std::string_view kind, std::string_view subject, const JobProgress& figures) {
    std::lock_guard lock(mutex_);
    news_.push_back(JobNews{std::string(kind), std::string(subject), figures});
}

std::vector<JobNews> RecordingWindow::news() const {
    std::lock_guard lock(mutex_);
    return news_;
}

std::vector<JobEnding> RecordingWindow::endings() const {
    std::lock_guard lock(mutex_);
    return endings_;
}

bool RecordingWindow::show() {
    std::lock_guard lock(mutex_);
    ++shows_;
    return true;
}

bool RecordingWindow::hide() {
    std::lock_guard lock(mutex_);
    ++hides_;
    return true;
}

bool RecordingWindow::minimize() {
    std::lock_guard lock(mutex_);
    ++minimizes_;
    return true;
}

// Answers at once with the prepared choice, which stays in place for further calls, and notes the
// folder the dialog would have opened in.
std::optional<std::vector<std::string>> RecordingWindow::pick_folder(const std::filesystem::path& start) {
    std::lock_guard lock(mutex_);
    picked_from_.push_back(start);
    return folder_choice_;
}

std::vector<std::filesystem::path> RecordingWindow::picked_from() const {
    std::lock_guard lock(mutex_);
    return picked_from_;
}

std::vector<PageEvent> RecordingWindow::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Only the texts of the status events, in order; page calls and colours are left out.
std::vector<std::string> RecordingWindow::statuses() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& event : events_) {
        if (event.kind == PageEvent::Kind::status) result.push_back(event.text);
    }
    return result;
}

// Applies to every later call of that function; the entry is never taken back.
void RecordingWindow::fail_page_call(const std::string& function_name) {
    std::lock_guard lock(mutex_);
    failing_calls_.push_back(function_name);
}

void RecordingWindow::set_folder_choice(std::optional<std::vector<std::string>> choice) {
    std::lock_guard lock(mutex_);
    folder_choice_ = std::move(choice);
}

int RecordingWindow::shows() const {
    std::lock_guard lock(mutex_);
    return shows_;
}
int RecordingWindow::hides() const {
    std::lock_guard lock(mutex_);
    return hides_;
}
int RecordingWindow::minimizes() const {
    std::lock_guard lock(mutex_);
    return minimizes_;
}

}  // namespace quarn::test
