#pragma once
// The few OS facilities the test fixtures need, in UTF-8.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn::test {

// An environment variable of this process; std::nullopt when unset.
std::optional<std::string> get_environment(const std::string& name);
// Sets it, or removes it for std::nullopt. Programs that the test starts inherit it.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// True when a file's permission bits keep this process out: not for root, and never on Windows,
// where they only set or clear the read-only flag.
bool permissions_bind_us();

// False where a test cannot make symbolic links (Windows without the privilege, Wine).
bool links_can_be_made();

// Sets the modification time of a file or a folder (the standard library cannot set a folder's on Windows).
void set_modification_time(const std::filesystem::path& path,
                           std::chrono::sys_time<std::chrono::nanoseconds> moment);

// A new empty folder in the system's temporary folder, its name starting with `prefix`.
std::filesystem::path make_temporary_folder(const std::string& prefix);

}  // namespace quarn::test
