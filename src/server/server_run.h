#pragma once
// A dedicated server run as this program's child, its console this program's own: what the admin
// types is passed on, what the server prints is shown, and backups speak to it in between.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/job_context.h"
#include "platform/child_program.h"
#include "server/backup_triggers.h"
#include "server/server_console.h"

namespace quarn {

// The answers to a request for a backup.
inline constexpr std::string_view BACKUP_SUCCEEDED = "succeeded";
inline constexpr std::string_view BACKUP_FAILED = "failed";
inline constexpr std::string_view BACKUP_BUSY = "busy";
// How long a stopped server is given to end by itself before it is made to.
inline constexpr double SERVER_END_LIMIT = 30;

class ServerRun {
public:
    // One backup of the world through `console`, its waits ended by `stop`.
    using Backup = std::function<JobOutcome(ServerConsole& console, std::stop_token stop)>;
    // Each line the server prints, as it printed it.
    using Echo = std::function<void(std::string_view line)>;

    // Starts `program` with `arguments` in `folder`, and backs it up by itself as `rules` say, on
    // `clock`'s time, looked at once a second. Throws ProgramMissing.
    ServerRun(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& folder, Echo echo, Backup backup, TriggerRules rules, Clock& clock);
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;
    ~ServerRun();

    // A line the admin typed, passed on; "stop" is passed on after a backup (when the rules ask for
    // one before a stop), and after it no backup starts.
    void type(std::string_view line);
    // A backup now, unless one runs or the server is stopping: BACKUP_SUCCEEDED, _FAILED or _BUSY.
    std::string backup_now();
    // Ends a backup under way (which resumes the server), backs up once more when the rules ask for
    // one before a stop, sends "save resume" and "stop", and waits for the server's end, making it
    // end after SERVER_END_LIMIT.
    void stop_server();
    // Waits for the server's end; its exit code (-1 when it did not exit by itself).
    int wait();
    // The console, for whatever else speaks to the server.
    ServerConsole& console();

private:
    class ChildConsole;

    void mark_stopping();
    // Once a second: a backup when the triggers say one is due.
    void watch_triggers();
    std::string backup_with(std::stop_token stop);

    Backup backup_;
    std::shared_ptr<ChildConsole> console_;
    std::stop_source stop_;    // asked when the server is stopped: ends a backup's waits
    std::mutex backup_mutex_;  // held while a backup runs
    std::mutex state_mutex_;   // guards stopping_
    bool stopping_ = false;
    Clock& clock_;
    std::mutex triggers_mutex_;  // guards triggers_, logout_due_
    BackupTriggers triggers_;
    bool logout_due_ = false;  // the last player left since the last look
    std::unique_ptr<ChildProgram> child_;
    std::stop_source watch_stop_;  // ends the triggers' thread
    std::thread watcher_;
};

}  // namespace quarn
