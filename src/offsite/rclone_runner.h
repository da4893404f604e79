#pragma once
// rclone run as a process of its own, one run per step of a job: it uses the user's own rclone
// configuration and logins, and needs no credentials of this program's. Its JSON log gives the
// progress and the reasons of its failures, which come back in plain words.
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/json.h"
#include "offsite/offsite_target.h"
#include "offsite/target_place.h"

namespace quarn {

// The oldest rclone whose options this program uses (--files-from-raw, --use-json-log, check).
inline constexpr int RCLONE_MIN_MAJOR = 1;
inline constexpr int RCLONE_MIN_MINOR = 50;

// rclone's program: the settings' rclone_path when it is set, else the first on the PATH. Throws
// TargetFailure (no retry) saying how to get it.
std::filesystem::path find_rclone(const Json& record);

// The reason of a failed run, from the error lines rclone logged: a refused or expired login (with
// the command that renews it), a remote full, a remote not in the configuration, or one that
// cannot be reached; else rclone's own last error. `retry` for what waiting may cure.
TargetFailure rclone_failure(const std::vector<std::string>& errors, const std::string& remote_name, int exit_code);

class RcloneRunner {
public:
    RcloneRunner(std::filesystem::path program, std::string remote_name, std::stop_token stop)
        : program_(std::move(program)), remote_name_(std::move(remote_name)), stop_(std::move(stop)) {}

    // Runs rclone with `arguments` (each passed as it is; never through a shell) and gives its
    // standard output. Its transfer figures go to `progress`. Throws TargetFailure.
    std::string run(std::vector<std::string> arguments, const ProgressReport& progress = {},
                    std::vector<std::string>* notices = nullptr) const;
    // The version it reports, checked against the oldest this program uses; throws TargetFailure.
    std::string check_version() const;

private:
    std::filesystem::path program_;
    std::string remote_name_;
    std::stop_token stop_;
};

}  // namespace quarn
