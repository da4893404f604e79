#pragma once
// What the bridge object needs of the dashboard window: the window operations, and the page that
// receives the jobs' events. The web-view windows, the command line's printer and the tests'
// recording fake implement it. Every call may come from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/page_events.h"

namespace quarn {

class Window : public PageEvents {
public:
    virtual bool show() = 0;
    virtual bool hide() = 0;
    virtual bool minimize() = 0;
    // The chosen folders; std::nullopt when the dialog failed or was cancelled.
    virtual std::optional<std::vector<std::string>> pick_folder() = 0;
};

}  // namespace quarn
