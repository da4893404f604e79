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

// A symbolic link to `target` (relative to the link's folder, or absolute; it must exist) made
// the way a user's own link would be: through the system where it makes links for us, and under
// Wine, whose own call makes none, through the Linux ln (Wine shows Linux links to its programs).
// The link alone is removed when the object goes: under Wine, Windows calls and the standard
// library's remove_all would reach through it.
class TestLink {
public:
    TestLink(std::filesystem::path link, const std::filesystem::path& target);
    TestLink(const TestLink&) = delete;
    TestLink& operator=(const TestLink&) = delete;
    ~TestLink();
    // False where no link can be made (the test should skip).
    bool made() const { return made_; }

private:
    std::filesystem::path link_;
    bool made_ = false;
    bool through_linux_ = false;
};

// False where a rename that changes only the letter case reports success but keeps the old
// spelling (Wine; Windows itself and Linux take the new one).
bool case_only_renames_take_effect();

// Sets the modification time of a file or a folder (the standard library cannot set a folder's on Windows).
void set_modification_time(const std::filesystem::path& path, std::chrono::sys_time<std::chrono::nanoseconds> moment);

// A new empty folder in the system's temporary folder, its name starting with `prefix`.
std::filesystem::path make_temporary_folder(const std::string& prefix);

}  // namespace quarn::test
