/*
 * Implements the fixtures' environment, link, timestamp and temporary folder helpers with direct
 * POSIX and standard library calls, where failures to create something surface as exceptions.
 */
#include "support/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quarn::test {

std::optional<std::string> get_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

// Root passes permission checks, so tests that rely on a denied access would fail for it.
bool permissions_bind_us() { return ::geteuid() != 0; }

bool links_can_be_made() { return true; }

TestLink::TestLink(std::filesystem::path link, const std::filesystem::path& target) : link_(std::move(link)) {
    // Throws on failure, so made_ is set just for a link that exists.
    std::filesystem::create_symlink(target, link_);
    made_ = true;
}

TestLink::~TestLink() {
    std::error_code ignored;
    // Removes the link itself and leaves its target alone.
    std::filesystem::remove(link_, ignored);
}

bool case_only_renames_take_effect() { return true; }

void set_modification_time(const std::filesystem::path& path, std::chrono::sys_time<std::chrono::nanoseconds> moment) {
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(moment));
}

std::filesystem::path make_temporary_folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

}  // namespace quarn::test
