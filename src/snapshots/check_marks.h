#pragma once
// The marks of snapshots that failed the world check after their copy and were kept all the same
// (the live world failed it too: a game that crashed mid-save). One small file per snapshot in a
// folder of the settings folder, named after the snapshot's path, so the backup root holds nothing
// but snapshots and the world data nothing but the world.
#include <filesystem>
#include <string>

#include "core/locations.h"

namespace quarn {

class CheckMarks {
public:
    explicit CheckMarks(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Marks `snapshot` with the check's reason, written whole or not at all. Throws filesystem_error.
    void mark(const std::filesystem::path& snapshot, const std::string& reason) const;
    // Removes the mark of `snapshot`, if any; failures are ignored.
    void clear(const std::filesystem::path& snapshot) const noexcept;
    // The reason `snapshot` was marked with; empty when it is not marked.
    std::string reason(const std::filesystem::path& snapshot) const;
    // Carries the mark of a renamed snapshot to its new path; failures are ignored.
    void move(const std::filesystem::path& from, const std::filesystem::path& to) const noexcept;

private:
    std::filesystem::path file_of(const std::filesystem::path& snapshot) const;

    std::filesystem::path folder_;
};

// The marks of this settings folder.
CheckMarks check_marks(const Locations& locations);

}  // namespace quarn
