#include "app/api.h"

#include "core/job_failure.h"
#include "core/not_available.h"
#include "platform/utf8_path.h"
#include "snapshots/backup_job.h"
#include "snapshots/catalogue.h"
#include "snapshots/export_job.h"
#include "snapshots/restore_job.h"
#include "snapshots/snapshot_names.h"
#include "watch/auto_pilot.h"
#include "worlds/world_scanner.h"

namespace quarn {

Api::Api() : Api(ApiServices::system()) {}

Api::Api(ApiServices services)
    : services_(std::move(services)), settings_(services_.locations) {
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
}

Api::~Api() {
    auto_pilot_running = false;
    workers_.wait_idle();
}

void Api::minimize_window() {
    if (auto window = status_.window()) {
        try {
            window->minimize();
        } catch (...) {
        }
    }
}

void Api::close_window() {
    if (auto window = status_.window()) {
        try {
            window->hide();
        } catch (...) {
        }
    }
}

std::string Api::get_active_backup_dir() { return utf8_of(settings_.get_active_backup_dir()); }

void Api::open_backup_directory() {
    try {
        std::filesystem::path root = settings_.get_active_backup_dir();
        std::error_code error;
        if (!std::filesystem::exists(root, error)) std::filesystem::create_directories(root);
        if (services_.open_folder) services_.open_folder(root);
    } catch (...) {
        // Opening the folder is a convenience; nothing is reported.
    }
}

std::optional<std::string> Api::select_custom_path() {
    try {
        auto window = status_.window();
        if (!window) return std::nullopt;
        auto chosen = window->pick_folder();
        if (!chosen || chosen->empty() || chosen->front().empty()) return std::nullopt;
        std::string folder = chosen->front();
        settings_.update([&](Json& record) { record["custom_path"] = folder; });
        return folder;
    } catch (...) {
        return std::nullopt;
    }
}

void Api::push_status(const std::string& message, const std::string& color_var) {
    status_.push_status(message, color_var);
}

Json Api::load_config() { return settings_.load_config(); }

void Api::save_raw_config(const Json& config_dict) { settings_.save_raw_config(config_dict); }

void Api::save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme, const Json& ignore_launches,
                      const Json& smart_storage, const Json& target_world) {
    settings_.save_config(channel_id, auto_pilot, theme, ignore_launches, smart_storage, target_world);
}

std::shared_ptr<const WorldTable> Api::worlds_data() const {
    std::lock_guard lock(worlds_mutex_);
    return worlds_data_;
}

void Api::publish_worlds(WorldTable table) {
    auto published = std::make_shared<const WorldTable>(std::move(table));
    std::lock_guard lock(worlds_mutex_);
    worlds_data_ = std::move(published);
}

std::vector<std::string> Api::scan_worlds() {
    // Built aside and published whole: a job reading the table meanwhile sees the previous scan.
    WorldTable table = scan_world_roots(world_roots());
    std::vector<std::string> names = table.names();
    publish_worlds(std::move(table));
    return names;
}

Json Api::get_archives_data() { return archives_json(list_archives(settings_.get_active_backup_dir())); }

bool Api::rename_archive(const std::string& old_name, const std::string& new_name) {
    try {
        // A backup, restore or export of that world may be reading or pruning this very folder.
        if (job_locks_.is_held(name_part(old_name))) return false;
        return rename_snapshot(settings_.get_active_backup_dir(), old_name, new_name);
    } catch (const std::exception&) {
        return false;
    }
}

void Api::export_mcworld(const std::string& folder_name) {
    workers_.start([this, folder_name] { _export_mcworld_thread(folder_name); });
}

void Api::_export_mcworld_thread(const std::string& folder_name) {
    run_export_job(status_, settings_, job_locks_, folder_name);
}

void Api::trigger_backup(const std::string& world_name, const std::string& channel_id) {
    if (world_name.empty() || !worlds_data()->contains(world_name)) {
        status_.push_status("Error: World not found. Reselect it.", token::danger);
        status_.page_call("resetActions");
        return;
    }
    try {
        workers_.start([this, world_name, channel_id] { _backup_thread(world_name, channel_id); });
    } catch (const std::system_error&) {
        // No thread to run the job on: the page still hears how it ended.
        status_.push_status(failure_line("Error: ", std::current_exception()), token::danger);
        status_.page_call("resetActions");
    }
}

void Api::_backup_thread(const std::string& world_name, const std::string& channel_id) {
    run_backup_job(*this, world_name, channel_id);
}

void Api::trigger_restore(const std::string& folder_name) {
    workers_.start([this, folder_name] { _restore_thread(folder_name); });
}

void Api::_restore_thread(const std::string& folder_name) {
    run_restore_job(RestoreServices{
                        .status = status_,
                        .game_running = [this] { return _is_minecraft_running(); },
                        .worlds = [this] { return worlds_data(); },
                        .backup_root = [this] { return settings_.get_active_backup_dir(); },
                        .job_locks = job_locks_,
                    },
                    folder_name);
}

bool Api::_is_minecraft_running() {
    if (!services_.game_probe) throw NotAvailable();
    return services_.game_probe();
}

void Api::toggle_auto_pilot(bool state, const std::string& world_name, const std::string& channel_id) {
    if (!state) {
        auto_pilot_running = false;
        push_status(std::string(AUTO_PILOT_DISABLED_LINE), std::string(token::text_muted));
        return;
    }
    // The new number first: a loop still alive from an earlier arming then ends without counting.
    std::uint64_t generation = ++auto_pilot_generation_;
    auto_pilot_running = true;
    push_status(std::string(AUTO_PILOT_ARMED_LINE), std::string(token::warning));
    workers_.start([this, generation, world_name, channel_id] { run_auto_pilot(generation, world_name, channel_id); });
}

void Api::_auto_pilot_loop(const std::string& world_name, const std::string& channel_id) {
    run_auto_pilot(auto_pilot_generation_.load(), world_name, channel_id);
}

void Api::run_auto_pilot(std::uint64_t generation, const std::string& world_name, const std::string& channel_id) {
    AutoPilotServices loop{
        .clock = *services_.clock,
        .status = status_,
        .settings = settings_,
        .still_armed = [this, generation] { return auto_pilot_running.load() && auto_pilot_generation_.load() == generation; },
        .game_running = [this] { return _is_minecraft_running(); },
        .request_backup = [this, world_name, channel_id] { trigger_backup(world_name, channel_id); },
    };
    try {
        run_auto_pilot_loop(loop);
    } catch (...) {
        // The loop ends quietly: no status line, and the flag keeps its value.
    }
}

}  // namespace quarn
