#pragma once
// How a job's failure becomes its status line: a fixed prefix and the first 40 characters.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// The failure's own text. A file-system failure reads "reason: path" (the system's message, then
// the path it concerns), which keeps the useful part inside the 40 characters a status line shows.
std::string failure_text(const std::exception_ptr& failure);

// `prefix` followed by the first 40 characters (code points) of the failure's text.
std::string failure_line(std::string_view prefix, const std::exception_ptr& failure);

// What to tell the user where Windows' Controlled Folder Access refused a write into `folder`:
// what happened, in plain words, and what can be done about it.
std::string folder_protection_text(const std::filesystem::path& folder);

// That text, for a failure that a write got from such a protection (an "access denied" where the
// folder's permissions allow the write); nothing for any other failure.
std::optional<std::string> folder_protection_hint(const std::exception_ptr& failure);

// True when a failure line shows only the start of this text.
bool is_cut_in_failure_line(std::string_view text);

}  // namespace quarn
