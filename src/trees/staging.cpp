#include "trees/staging.h"

#include "platform/file_ops.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STAGING_PREFIX = ".";
constexpr std::string_view STAGING_SUFFIX = ".partial";
// Beside a tree being made for the same name, never in its place.
constexpr std::string_view DROPPED_SUFFIX = ".dropped";

// The path without a trailing separator, so that its last component is the entry's name.
fs::path entry_path(const fs::path& path) { return path.has_filename() ? path : path.parent_path(); }

fs::path staged_path(const fs::path& target) {
    fs::path entry = entry_path(target);
    return staging_folder(entry) / entry.filename();
}

}  // namespace

fs::path staging_folder(const fs::path& target) {
    fs::path entry = entry_path(target);
    // Appended in place: GCC 12 at -O3 takes a chain of string concatenations for overlapping copies.
    std::string name(STAGING_PREFIX);
    name.append(utf8_of(entry.filename()));
    name.append(STAGING_SUFFIX);
    return entry.parent_path() / path_from_utf8(name);
}

std::optional<std::string> staged_name(std::string_view entry_name) {
    if (entry_name.size() <= STAGING_PREFIX.size() + STAGING_SUFFIX.size() || !entry_name.starts_with(STAGING_PREFIX) ||
        !entry_name.ends_with(STAGING_SUFFIX)) {
        return std::nullopt;
    }
    entry_name.remove_prefix(STAGING_PREFIX.size());
    entry_name.remove_suffix(STAGING_SUFFIX.size());
    return std::string(entry_name);
}

fs::path begin_staging(const fs::path& target) {
    fs::path folder = staging_folder(target);
    remove_tree(folder);
    fs::create_directories(folder);
    return staged_path(target);
}

void put_in_place(const fs::path& target) {
    std::error_code error;
    if (!rename_no_replace(staged_path(target), target, error)) {
        throw fs::filesystem_error("cannot put in place", target, error);
    }
    // Empty now: removed without listing it.
    if (!fs::remove(staging_folder(target), error)) discard_staging(target);
}

void discard_staging(const fs::path& target) noexcept {
    std::error_code ignored;
    remove_tree(staging_folder(target), ignored);
}

void drop_tree(const fs::path& folder) {
    std::error_code missing;
    if (fs::symlink_status(entry_path(folder), missing).type() == fs::file_type::not_found) return;
    fs::path aside = set_aside(folder);
    // What cannot be removed now waits out of sight, for the next job on that world.
    std::error_code ignored;
    remove_tree(aside, ignored);
    if (!ignored) fs::remove(staging_folder(folder), ignored);
}

fs::path set_aside(const fs::path& folder) {
    fs::path entry = entry_path(folder);
    fs::path aside = staging_folder(entry) / path_from_utf8(utf8_of(entry.filename()) + std::string(DROPPED_SUFFIX));
    fs::create_directories(aside.parent_path());
    // A drop that a kill cut short left this; the caller holds the world's lock.
    remove_tree(aside);
    std::error_code error;
    if (!rename_no_replace(entry, aside, error)) {
        std::error_code ignored;
        fs::remove(aside.parent_path(), ignored);  // only when empty: a tree being made there stays
        throw fs::filesystem_error("cannot set aside", entry, aside, error);
    }
    return aside;
}

}  // namespace quarn
