/*
 * Runs rclone as a child process and turns its log into progress reports and reasons for failure.
 * RcloneRunner::run reads each log line through message_of and gathers the error texts; after a
 * non-zero exit rclone_failure sorts them into a TargetFailure, whose flag says whether a later
 * try may help. find_rclone chooses the program, and check_version tells whether it answers as
 * rclone and is recent enough, which RcloneTarget asks in its constructor, before its other runs.
 */
#include "offsite/rclone_runner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "platform/program_run.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only the line is lowered, so the words must be given in lower case or they never match.
bool mentions(const std::string& line, std::initializer_list<const char*> words) {
    std::string low = lower(line);
    return std::any_of(words.begin(), words.end(),
                       [&low](const char* word) { return low.find(word) != std::string::npos; });
}

// The text of one log line: a JSON line's "msg", or the line itself (rclone writes a few before
// its log is set up).
std::string message_of(std::string_view line, std::string& level, Json* stats) {
    level.clear();
    if (!line.starts_with("{")) {
        // Written before the log is set up: "2027/01/02 03:54:41 Failed to copy: ...".
        level = "error";
        std::string text(line);
        // The stamp takes 20 characters with its closing blank: slashes at 4 and 7, the first
        // colon at 13, the blank at 19.
        if (text.size() > 20 && text[4] == '/' && text[7] == '/' && text[13] == ':' && text[19] == ' ')
            text = text.substr(20);
        if (text.starts_with("ERROR : ")) text = text.substr(8);
        return text;
    }
    try {
        Json record = parse_json(std::string(line));
        level = record.value("level", std::string());
        if (stats && record.contains("stats")) *stats = record["stats"];
        std::string message = record.value("msg", std::string());
        if (record.contains("object") && record["object"].is_string() && level == "error")
            message = record["object"].get<std::string>() + ": " + message;
        return message;
    } catch (const std::exception&) {
        // Broken JSON, or a level or msg that is not text, ends up here: the whole line is kept as
        // an error, so that its reason is not lost.
        level = "error";
        return std::string(line);
    }
}

}  // namespace

fs::path find_rclone(const Json& record) {
    if (record.is_object()) {
        auto set = record.find(std::string(RCLONE_PATH_KEY));
        if (set != record.end() && set->is_string() && !set->get<std::string>().empty()) {
            fs::path program = path_from_utf8(set->get<std::string>());
            std::error_code error;
            // With the error_code a path that cannot be examined gives false instead of throwing.
            // A set path that fails ends the search: the PATH is not tried in its place.
            if (fs::is_regular_file(program, error)) return program;
            throw TargetFailure("rclone was not found at " + set->get<std::string>() +
                                    " (the setting rclone_path): " + rclone_install_hint(),
                                false);
        }
    }
    if (auto found = find_on_path("rclone")) return *found;
    throw TargetFailure("rclone was not found: " + rclone_install_hint(), false);
}

TargetFailure rclone_failure(const std::vector<std::string>& errors, const std::string& remote_name, int exit_code) {
    // Each cause is looked for in all lines before the next cause, so the order of these loops
    // decides, not that of the lines: a "dial tcp" line followed by one with "401" is told as a
    // refused login, without retry.
    for (const std::string& line : errors) {
        if (mentions(line, {"didn't find section in config file", "not found in config file"})) {
            return TargetFailure("rclone has no remote named '" + remote_name +
                                     "': 'rclone config' makes one, 'rclone listremotes' lists them",
                                 false);
        }
    }
    for (const std::string& line : errors) {
        if (mentions(line, {"401", "403 forbidden", "unauthorized", "unable to authenticate", "invalid_grant",
                            "token expired", "couldn't fetch token", "token has been expired",
                            "permission denied (publickey", "authentication failed", "no supported methods remain"})) {
            return TargetFailure("the login to " + remote_name +
                                     ": was refused or has expired; renew it with 'rclone config reconnect " +
                                     remote_name + ":'",
                                 false);
        }
    }
    for (const std::string& line : errors) {
        if (mentions(line, {"no space left", "insufficient storage", "507 ", "quota", "disk full", "storage full",
                            "not enough space", "remaining disk space"})) {
            return TargetFailure(
                "the remote " + remote_name + ": is full; free some room there or keep fewer snapshots on it", false);
        }
    }
    for (const std::string& line : errors) {
        if (mentions(line,
                     {"connection refused", "no such host", "i/o timeout", "network is unreachable", "connection reset",
                      "unexpected eof", "timeout", "dial tcp", "broken pipe", "no route to host"})) {
            return TargetFailure(remote_name + ": cannot be reached: " + line, true);
        }
    }
    // The last error's text is passed on unchanged: RcloneTarget looks in it for phrases such as
    // "directory not found" to tell a missing path from a real failure.
    std::string last = errors.empty() ? "rclone ended with status " + std::to_string(exit_code) : errors.back();
    return TargetFailure(remote_name + ": " + last, true);
}

// Adds the log and retry options after the caller's arguments. The statistics are raised to
// NOTICE, rclone's default log level; at their usual level, INFO, they would not be logged and
// `progress` would hear nothing.
std::string RcloneRunner::run(std::vector<std::string> arguments, const ProgressReport& progress,
                              std::vector<std::string>* notices) const {
    // A failure is told quickly; the queue's own retries wait far longer than rclone's would.
    for (const char* option : {"--use-json-log", "--stats", "1s", "--stats-log-level", "NOTICE", "--retries", "1",
                               "--low-level-retries", "3", "--contimeout", "15s", "--timeout", "60s"})
        arguments.emplace_back(option);
    std::vector<std::string> errors;
    auto error_line = [&](std::string_view line) {
        std::string level;
        Json stats;
        std::string message = message_of(line, level, &stats);
        // Errors are only gathered here: a run that logs some but ends with status 0 still counts
        // as done.
        if (level == "error" || level == "critical" || level == "fatal") errors.push_back(message);
        // Takes messages of all levels, since RcloneTarget::check reads from them whether hashes
        // were compared or only sizes.
        if (notices && !message.empty()) notices->push_back(message);
        if (progress && stats.is_object()) {
            // A figure missing from the statistics counts as 0; one of the wrong type drops this
            // report and lets the run go on.
            try {
                progress(JobProgress{
                    stats.value("bytes", std::uintmax_t{0}), stats.value("totalBytes", std::uintmax_t{0}),
                    stats.value("transfers", std::uintmax_t{0}), stats.value("totalTransfers", std::uintmax_t{0})});
            } catch (const Json::exception&) {}
        }
    };
    ProgramResult result;
    try {
        result = run_program(program_, arguments, error_line, stop_);
    } catch (const ProgramMissing&) {
        throw TargetFailure("rclone was not found at " + utf8_of(program_) + ": " + rclone_install_hint(), false);
    }
    // Tested before the exit status, so that a run cut short is told as stopped, with a retry, and
    // not by whatever it logged last.
    if (result.stopped) throw TargetFailure("stopped: the program is ending", true);
    if (result.exit_code != 0) throw rclone_failure(errors, remote_name_, result.exit_code);
    return result.output;
}

std::string RcloneRunner::check_version() const {
    ProgramResult result;
    try {
        result = run_program(program_, {"version"}, {}, stop_);
    } catch (const ProgramMissing&) {
        throw TargetFailure("rclone was not found at " + utf8_of(program_) + ": " + rclone_install_hint(), false);
    }
    int major = 0, minor = 0;
    std::string first = result.output.substr(0, result.output.find('\n'));
    // Both numbers must be read: "rclone v1.60.1" gives 1 and 60, and the rest of the line is
    // ignored.
    if (result.exit_code != 0 || std::sscanf(first.c_str(), "rclone v%d.%d", &major, &minor) != 2) {
        throw TargetFailure(utf8_of(program_) + " does not answer as rclone does", false);
    }
    // The minor number counts only when the major ones are equal: 1.49 is refused, 1.50 and 2.0
    // pass.
    if (major < RCLONE_MIN_MAJOR || (major == RCLONE_MIN_MAJOR && minor < RCLONE_MIN_MINOR)) {
        throw TargetFailure(first + " is too old: rclone v1.50 or later is needed", false);
    }
    return first;
}

}  // namespace quarn
