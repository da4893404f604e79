#pragma once
// The desktop's trash, from which the user can bring a file or folder back.
#include <filesystem>

namespace quarn {

enum class Trashed {
    yes,       // moved to the trash
    no_trash,  // nothing moved: the desktop has no trash for this place
};

// Moves a file or a whole folder to the trash. Throws std::runtime_error with the system's reason
// when the trash exists but the move failed; nothing is moved then.
Trashed move_to_trash(const std::filesystem::path& path);

}  // namespace quarn
