#pragma once
// The first failure of a walk that goes on past failures (a tree copy); later ones only count.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace quarn {

class FailureLog {
public:
    void record(const std::string& what, const std::filesystem::path& path, std::error_code code) {
        std::lock_guard lock(mutex_);
        if (!first_) first_.emplace(what, path, code);
    }
    void record(const std::filesystem::filesystem_error& failure) {
        std::lock_guard lock(mutex_);
        if (!first_) first_.emplace(failure);
    }
    // Throws the first failure recorded, if any.
    void throw_first() const {
        std::lock_guard lock(mutex_);
        if (first_) throw *first_;
    }

private:
    mutable std::mutex mutex_;  // guards first_; the walk's threads record into it
    std::optional<std::filesystem::filesystem_error> first_;
};

}  // namespace quarn
