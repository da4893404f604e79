#pragma once
// What the core needs of the dashboard window. The WebKitGTK window, the command line's printer and
// the tests' recording fake implement it. Every call may come from any thread.
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class Window {
public:
    virtual ~Window() = default;
    // Runs script text in the page and returns once it ran (true) or failed (false).
    virtual bool run_script(const std::string& script) = 0;
    virtual bool show() = 0;
    virtual bool hide() = 0;
    virtual bool minimize() = 0;
    // The chosen folders; std::nullopt when the dialog failed or was cancelled.
    virtual std::optional<std::vector<std::string>> pick_folder() = 0;
};

}  // namespace quarn
