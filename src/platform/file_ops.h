#pragma once
// File-system operations whose safe or exact form differs per OS.
// (atomic_replace_file is one algorithm over the steps in new_file.h.)
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quarn {

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and puts it in place of
// `target` in one step, so a reader sees the old file or the new one, never a half-written one.
// Throws std::filesystem::filesystem_error on failure; the target is then untouched.
void atomic_replace_file(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files that atomic_replace_file(target) leaves behind when its process dies
// mid-write: regular files named as it names them, beside `target`; links and anything else stay.
// Call it only while no live writer of `target` can be at work (under the lock they all take).
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
void remove_replace_leftovers(const std::filesystem::path& target);

// Renames `from` to `to` only when nothing of that name exists; never replaces, even against a
// racing writer. Returns false (and sets `error`) when the rename did not happen.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// Removes `path` when it is a regular file that is no link (nor, on Windows, any other reparse
// point). Returns false, removing nothing, when nothing of that name exists or it is anything else.
// Throws std::filesystem::filesystem_error when it cannot be examined or removed.
bool remove_plain_file(const std::filesystem::path& path);

// Removes `path` and, when it is a folder, everything below it, like std::filesystem::remove_all
// but never through a link or junction on any OS: a link below is removed, what it points at stays
// (MinGW's remove_all walks into folder links and junctions). Read-only files go too. Nothing of
// that name is no error. Returns false and sets `error` when something could not be removed.
bool remove_tree(const std::filesystem::path& path, std::error_code& error);
// The same, throwing std::filesystem::filesystem_error.
void remove_tree(const std::filesystem::path& path);

// True for a failure that waiting can cure: a file that another program (the game) keeps open.
// On Windows a sharing or lock violation; on Linux a file busy or locked by its holder (EBUSY,
// ETXTBSY, EAGAIN). Permission refused (EACCES, EPERM) is never one: waiting does not change it.
bool is_held_file_error(const std::error_code& error);

// When `path` was last modified, to the file system's own precision (std::filesystem gives only
// whole seconds on Windows). Throws std::filesystem::filesystem_error.
std::chrono::sys_time<std::chrono::nanoseconds> modification_time(const std::filesystem::path& path);

// The unit in which the file system that holds `path` gives files their space (a block, a cluster):
// every file takes a whole number of them. GUESSED_ALLOCATION_UNIT when the system does not say.
constexpr std::uintmax_t GUESSED_ALLOCATION_UNIT = 4096;
std::uintmax_t allocation_unit(const std::filesystem::path& path);

}  // namespace quarn
