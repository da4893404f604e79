/*
 * Runs the server as a child program and decides when backups of it may start. The child's lines
 * pass through one callback to the echo, the triggers and the console's listeners, while a watcher
 * thread looks at the triggers and starts backups that are due. Every backup goes through
 * backup_with, whose mutex admits one at a time, and stopping_ shuts out new requests once a stop
 * begins.
 */
#include "server/server_run.h"

#include "core/text.h"
#include "server/console_line.h"
#include "snapshots/snapshot_names.h"

namespace quarn {

class ServerRun::ChildConsole final : public ServerConsole {
public:
    bool send(std::string_view command) override {
        std::lock_guard lock(mutex_);
        return child_ && child_->write_line(command);
    }
    std::shared_ptr<LineBuffer> listen() override { return lines_.listen(); }
    void attach(ChildProgram* child) {
        std::lock_guard lock(mutex_);
        child_ = child;
    }
    void deliver(const std::string& line) { lines_.deliver(line); }

private:
    std::mutex mutex_;  // guards child_ (attached once started, detached before it goes)
    ChildProgram* child_ = nullptr;
    LineFanOut lines_;
};

ServerRun::ServerRun(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, Echo echo, Backup backup, TriggerRules rules, Clock& clock)
    : backup_(std::move(backup)),
      console_(std::make_shared<ChildConsole>()),
      clock_(clock),
      triggers_(rules, clock.now()) {
    // Lines may arrive before attach below, so the callback must not rely on child_.
    child_ = std::make_unique<ChildProgram>(
        program, arguments, folder,
        [this, echo = std::move(echo)](std::string_view line) {
            if (echo) echo(line);
            {
                std::lock_guard lock(triggers_mutex_);
                // Only a flag is set: a backup run inside this callback would hold up the very
                // lines it listens for.
                if (triggers_.take_line(console_text(line), clock_.now())) logout_due_ = true;
            }
            console_->deliver(std::string(line));
        },
        nullptr);
    console_->attach(child_.get());
    watcher_ = std::thread([this] { watch_triggers(); });
}

ServerRun::~ServerRun() {
    // The order matters: no new backup may start, the watcher must have ended, and the console
    // must have let go of the child before the child is destroyed.
    mark_stopping();
    watch_stop_.request_stop();
    if (watcher_.joinable()) watcher_.join();
    console_->attach(nullptr);
    child_.reset();  // asks it to end and waits a while, then makes it
}

void ServerRun::watch_triggers() {
    while (clock_.sleep_for(1, watch_stop_.get_token())) {
        bool due = false;
        {
            auto now = clock_.now();
            auto local = local_date_time(now);
            std::lock_guard lock(triggers_mutex_);
            // Local time is given as the minute of the day, so 14:30 becomes 870, or 0 when it is
            // unknown.
            due = triggers_.due(now, local ? local->hour * 60 + local->minute : 0) || logout_due_;
            logout_due_ = false;
        }
        // Called with triggers_mutex_ released, since backup_with locks it again when the backup
        // ends.
        if (due) backup_now();
    }
}

ServerConsole& ServerRun::console() { return *console_; }

void ServerRun::mark_stopping() {
    std::lock_guard lock(state_mutex_);
    stopping_ = true;
}

void ServerRun::type(std::string_view line) {
    if (trim_white_space(line) == "stop") {
        bool before_stop = false;
        {
            std::lock_guard lock(triggers_mutex_);
            before_stop = triggers_.before_stop();
        }
        // This comes before mark_stopping, after which backup_now would answer BACKUP_BUSY.
        if (before_stop) backup_now();
        mark_stopping();
    }
    console_->send(line);
}

std::string ServerRun::backup_now() {
    {
        std::lock_guard lock(state_mutex_);
        if (stopping_) return std::string(BACKUP_BUSY);
    }
    return backup_with(stop_.get_token());
}

std::string ServerRun::backup_with(std::stop_token stop) {
    // A second request is turned away at once instead of queueing behind the running backup.
    std::unique_lock running(backup_mutex_, std::try_to_lock);
    if (!running) return std::string(BACKUP_BUSY);
    JobOutcome outcome = backup_(*console_, stop);
    {
        std::lock_guard lock(triggers_mutex_);
        // A failed backup is noted too, so the triggers count from the last attempt.
        triggers_.backed_up(clock_.now());
    }
    return std::string(outcome == JobOutcome::succeeded ? BACKUP_SUCCEEDED : BACKUP_FAILED);
}

void ServerRun::stop_server() {
    // Marked before the stop request, so that later calls of backup_now are refused while the
    // running backup winds down.
    mark_stopping();
    stop_.request_stop();
    {
        // The backup under way resumes the server as it ends.
        std::lock_guard running(backup_mutex_);
    }
    bool before_stop = false;
    {
        std::lock_guard lock(triggers_mutex_);
        before_stop = triggers_.before_stop();
    }
    // The last one, which no stop cuts short: the server is stopped right after it.
    if (before_stop) backup_with(std::stop_token());
    // Sent whatever the last backup's outcome was.
    console_->send("save resume");
    console_->send("stop");
    if (!child_->wait_for_end(SERVER_END_LIMIT)) child_->kill();
}

int ServerRun::wait() {
    for (;;) {
        if (auto code = child_->wait_for_end(1)) return *code;
    }
}

}  // namespace quarn
