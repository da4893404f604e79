#pragma once
// What the bridge object needs of the dashboard window: the window operations, and the page that
// receives the jobs' events. The web-view windows, the command line's printer and the tests'
// recording fake implement it. Every call may come from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_events.h"

namespace quarn {

class Window : public PageEvents {
public:
    virtual bool show() = 0;
    virtual bool hide() = 0;
    virtual bool minimize() = 0;
    // The chosen folders; std::nullopt when the dialog failed or was cancelled. The dialog opens at
    // `start` (the backup folder the user may change) when it is a folder.
    virtual std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path& start) = 0;
    // Runs one of the page's own functions by name; false when the page did not run it.
    virtual bool page_call(std::string_view function_name) = 0;

    // Jobs say what happened; these make the page's own calls that follow, in the order the page
    // has always had them. A page call that fails changes nothing.
    void job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome, std::string_view detail) final;
    void play_time_counted() final;
    void backup_root_changed() final;
    void settings_changed() final;
    void worlds_changed() final;

protected:
    // How this window shows a job's end, after the page's calls that follow it.
    virtual void show_job_ended(std::string_view /*kind*/, std::string_view /*subject*/, JobOutcome /*outcome*/,
                                std::string_view /*detail*/) {}
};

}  // namespace quarn
