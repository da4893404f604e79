#pragma once
// Whether a refused write was refused by a protection of the system's own rather than by the
// folder's permissions: on Windows, Controlled Folder Access (Windows Security's "Ransomware
// protection"), which refuses programs it does not know any write into Documents and the other
// folders it guards, with the same "access denied" a folder's permissions give.
#include <filesystem>
#include <system_error>

namespace quarn {

// True when `error`, which a write at or below `path` got, is an "access denied" although the
// permissions of the nearest folder there that exists let this user write into it.
bool refused_by_folder_protection(const std::error_code& error, const std::filesystem::path& path);

}  // namespace quarn
