#pragma once
// The command line's stand-in for the dashboard window: it prints what the page would show, and,
// when asked, what each job made.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/window.h"
#include "cli/output.h"

namespace quarn {

class TerminalWindow final : public Window {
public:
    explicit TerminalWindow(std::shared_ptr<Output> output) : output_(std::move(output)) {}

    void status(std::string_view message, std::string_view color_token) override;
    bool page_call(std::string_view function_name) override;
    void job_made(std::string_view kind, const Json& details) override;
    void progress(std::string_view kind, std::string_view subject, const JobProgress& figures) override;
    bool show() override { return true; }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path&) override { return std::nullopt; }

    // From now on what jobs make is printed as the command's result (backup, export, restore and
    // watch; `call` prints only the operation's own result).
    void print_what_jobs_make();
    // True once any job ended in a failure or a refusal.
    bool any_job_failed() const;

protected:
    // Its progress line goes, and what the job adds below its last status line follows that line.
    void show_job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                        std::string_view detail) override;

private:
    std::shared_ptr<Output> output_;
    mutable std::mutex mutex_;  // guards the two flags (jobs end on their own threads)
    bool print_made_ = false;
    bool any_job_failed_ = false;
};

// The words a job's result is printed in: a backup's folder name, an export's file, a restore's
// "key: value" lines.
std::string made_text(std::string_view kind, const Json& details);

}  // namespace quarn
