#include "trees/staging.h"

#include "platform/file_ops.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STAGING_PREFIX = ".";
constexpr std::string_view STAGING_SUFFIX = ".partial";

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
    discard_staging(target);
}

void discard_staging(const fs::path& target) noexcept {
    std::error_code ignored;
    remove_tree(staging_folder(target), ignored);
}

void drop_tree(const fs::path& folder) {
    if (!set_aside(folder)) return;
    remove_tree(staged_path(folder));
    std::error_code ignored;
    fs::remove(staging_folder(folder), ignored);
}

bool set_aside(const fs::path& folder) {
    fs::path holder = staging_folder(folder);
    std::error_code error;
    fs::create_directory(holder, error);
    if (!error && rename_no_replace(folder, staged_path(folder), error)) return true;
    // The staging folder may hold a tree being made for this very name: it is left alone.
    fs::remove(holder, error);
    remove_tree(folder);
    return false;
}

}  // namespace quarn
