#pragma once
// Hears when entries of one folder are added, removed or renamed (not what happens deeper down).
#include <filesystem>
#include <functional>
#include <memory>

namespace quarn {

// A running watch; it ends, and `changed` is never called again, once the object is gone.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
};

// Watches `folder` (which may not exist yet) and calls `changed` on a thread of the watch's own
// after each change it hears of; several changes may come as one call. nullptr when the folder
// cannot be watched.
std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder, std::function<void()> changed);

}  // namespace quarn
