#pragma once
// Folder trees that appear only whole. A tree is filled at "<parent>/.<name>.partial/<name>" and
// renamed to "<parent>/<name>" once complete, so a job killed half-way leaves only a staging
// folder: the catalogue, retention and restore never take it for a snapshot, and the world it
// holds sits one level down, where neither the world scanner nor the game looks. A later job on
// the same world removes it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// "<parent>/.<name>.partial", the staging folder of `target`.
std::filesystem::path staging_folder(const std::filesystem::path& target);

// The name that a staging folder's entry name ".<name>.partial" stands for; nothing for any other.
std::optional<std::string> staged_name(std::string_view entry_name);

// An empty staging folder for `target` (what a killed job left there is removed first; missing
// parent folders are made) and the path inside it to fill. The caller holds the world's job lock.
// Throws filesystem_error.
std::filesystem::path begin_staging(const std::filesystem::path& target);

// Renames the filled tree to `target`, never replacing an entry of that name, and removes the
// staging folder. Throws filesystem_error; the staged tree then stays where it was.
void put_in_place(const std::filesystem::path& target);

// Removes the staging folder of `target` with all it holds; failures are ignored.
void discard_staging(const std::filesystem::path& target) noexcept;

// Removes `folder` so that no part of it is ever left under its own name: it is renamed into its
// staging folder first (set_aside), then removed there. This is the one way a job removes a
// snapshot or a world folder. Throws filesystem_error, with `folder` untouched, when it cannot be
// renamed; what cannot be removed after the rename stays in the staging folder, out of sight, for
// the next job on that world (the leftover sweep, begin_staging, discard_staging).
void drop_tree(const std::filesystem::path& folder);

// The first half of drop_tree: renames `folder` into its staging folder, beside whatever tree is
// being made there for the same name, and gives where it now is. discard_staging(folder) removes
// it with the staging folder. Throws filesystem_error when it could not be renamed.
std::filesystem::path set_aside(const std::filesystem::path& folder);

}  // namespace quarn
