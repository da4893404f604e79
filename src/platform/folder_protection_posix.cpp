#include "platform/folder_protection.h"

namespace quarn {

// Linux has no protection of folders that refuses a write the permissions allow.
bool refused_by_folder_protection(const std::error_code&, const std::filesystem::path&) { return false; }

}  // namespace quarn
