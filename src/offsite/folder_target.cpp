#include "offsite/folder_target.h"

#include <mutex>
#include <vector>

#include "offsite/tree_hash.h"
#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"
#include "trees/staging.h"
#include "trees/tree_copy.h"
#include "trees/tree_plan.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

fs::file_type type_no_follow(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// Whether a failure is the target's file system being full (or the user's quota there used up).
bool full(const std::exception& failure) {
    if (auto* error = dynamic_cast<const fs::filesystem_error*>(&failure)) {
        if (error->code() == std::errc::no_space_on_device || error->code() == std::errc::file_too_large) return true;
    }
    const std::string what = failure.what();
    // The system's words, for a quota used up and for the codes a platform maps to no errc.
    return what.find("No space left") != std::string::npos || what.find("not enough space") != std::string::npos ||
           what.find("quota") != std::string::npos;
}

// A file system failure of the target as a failure that waiting may cure, in plain words where it
// is the target that is full, else in the system's.
[[noreturn]] void fail_with(const std::exception& failure, const fs::path& folder) {
    if (full(failure)) {
        throw TargetFailure(
            "the folder " + utf8_of(folder) + " is full; free some room there or keep fewer snapshots on it", true);
    }
    throw TargetFailure(utf8_of(folder) + ": " + failure.what(), true);
}

// Counts the files that a copy or fetch has written, for its progress.
struct Counter {
    const ProgressReport& report;
    JobProgress figures;
    std::mutex mutex;  // guards figures: the copy reports from several threads

    void add(std::uintmax_t bytes) {
        std::lock_guard lock(mutex);
        figures.bytes_done += bytes;
        ++figures.files_done;
        if (report) report(figures);
    }
};

// Whether a failed link says the file system takes no hard links at all (FAT, exFAT, many
// network shares), or none between these two folders.
bool takes_no_links(const std::error_code& error) {
    return error == std::errc::operation_not_permitted || error == std::errc::operation_not_supported ||
           error == std::errc::cross_device_link || error == std::errc::function_not_supported;
}

// Makes the folders of `plan` below `staged` and, for each file that the earlier copy of the world
// holds unchanged (same place, size, modification time and access), a second name of the earlier
// copy's file there, which writes no byte: a target keeps each unchanged file once. The plan keeps
// only what is still to be copied. Both are copies of snapshots, which nothing writes: the world's
// own sharing rule, which guards files a program may still write, is not needed here. Where the
// target takes no links every file is copied.
void link_unchanged(TreePlan& plan, const fs::path& staged, const fs::path& earlier, Counter& counter) {
    // Each folder's place below the top, from the plan's own tree: the native forms may carry
    // Windows' long-path prefix, which neither path arithmetic nor the C library's calls beneath
    // std::filesystem take.
    std::vector<fs::path> relatives(plan.folders.size());
    bool links = true;
    for (std::size_t index = 0; index < plan.folders.size(); ++index) {
        PlannedFolder& folder = plan.folders[index];
        const fs::path relative = relatives[index];
        for (const PlannedEntry& entry : folder.entries) {
            if (entry.facts.kind == EntryKind::folder && entry.folder < relatives.size())
                relatives[entry.folder] = relative / fs::path(entry.name);
        }
        const fs::path made = staged / relative;
        fs::create_directories(made);
        if (!links) continue;
        std::erase_if(folder.entries, [&](const PlannedEntry& entry) {
            if (!links || entry.facts.kind != EntryKind::file || entry.unreadable) return false;
            const fs::path source = plan.source / relative / fs::path(entry.name);
            const fs::path before = earlier / relative / fs::path(entry.name);
            std::error_code error, other;
            const fs::file_status earlier_status = fs::symlink_status(before, error);
            if (error || earlier_status.type() != fs::file_type::regular) return false;
            if (fs::file_size(before, error) != entry.facts.size || error) return false;
            if (fs::last_write_time(before, error) != fs::last_write_time(source, other) || error || other)
                return false;
            if (earlier_status.permissions() != fs::symlink_status(source, other).permissions() || other) return false;
            fs::create_hard_link(before, made / fs::path(entry.name), error);
            if (error) {
                links = !takes_no_links(error);
                return false;
            }
            counter.add(entry.facts.size);
            return true;
        });
    }
}

}  // namespace

void FolderTarget::require_folder() const {
    if (type_no_follow(folder_) != fs::file_type::directory) {
        throw TargetFailure(utf8_of(folder_) + " is not there (a drive not plugged in, a share not mounted?)", true);
    }
}

fs::path FolderTarget::records() const { return folder_ / path_from_utf8(std::string(RECORDS_FOLDER)); }

std::vector<std::string> FolderTarget::record_files() {
    require_folder();
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(records(), error), end; !error && it != end; it.increment(error)) {
        files.push_back(utf8_of(it->path().filename()));
    }
    return files;
}

std::vector<std::string> FolderTarget::read_records(const std::vector<std::string>& names) {
    std::vector<std::string> texts;
    for (const std::string& name : names) {
        // A record whose copy is gone (removed by hand) completes nothing.
        if (type_no_follow(folder_ / path_from_utf8(name)) != fs::file_type::directory) continue;
        auto text = read_small_file(records() / path_from_utf8(name + std::string(RECORD_SUFFIX)), MAX_RECORD_BYTES);
        if (text) texts.push_back(std::move(*text));
    }
    return texts;
}

void FolderTarget::write_record_file(const std::string& file, const std::string& text) {
    require_folder();
    try {
        fs::create_directories(records());
        atomic_replace_file(records() / path_from_utf8(file), text);
    } catch (const std::exception& failure) {
        fail_with(failure, folder_);
    }
}

void FolderTarget::remove_record_file(const std::string& file) {
    std::error_code error;
    fs::remove(records() / path_from_utf8(file), error);
    if (error) fail_with(fs::filesystem_error("cannot remove", records() / path_from_utf8(file), error), folder_);
}

void FolderTarget::remove_copy(const std::string& name) {
    fs::path copy = folder_ / path_from_utf8(name);
    try {
        if (type_no_follow(copy) == fs::file_type::directory) drop_tree(copy);
        discard_staging(copy);
    } catch (const std::exception& failure) {
        fail_with(failure, folder_);
    }
}

std::string FolderTarget::send_copy(const fs::path& local, const std::string& name, const std::string& previous,
                                    const ProgressReport& progress) {
    fs::path copy = folder_ / path_from_utf8(name);
    // A copy put in place by a push that died before its record: taken for nothing.
    remove_copy(name);
    try {
        TreePlan plan = plan_tree(local);
        fs::path staged = begin_staging(copy);
        Counter counter{progress, JobProgress{0, plan.bytes, 0, plan.files}, {}};
        CopyOptions options;
        options.copied = [&counter](std::uintmax_t bytes) { counter.add(bytes); };
        if (!previous.empty() && !plan.folders.empty() && !plan.unreadable_top) {
            link_unchanged(plan, staged, folder_ / path_from_utf8(previous), counter);
            copy_tree(plan, staged, CopyInto::existing_folder, options);
        } else {
            copy_tree(plan, staged, CopyInto::new_folder, options);
        }
        if (auto difference = first_difference(local, staged)) {
            discard_staging(copy);
            throw TargetFailure("the copy on " + utf8_of(folder_) + " does not match the snapshot: " + *difference,
                                true);
        }
        put_in_place(copy);
    } catch (const TargetFailure&) {
        discard_staging(copy);
        throw;
    } catch (const std::exception& failure) {
        // What was written goes at once: on a full target it is the room the next try needs.
        discard_staging(copy);
        fail_with(failure, folder_);
    }
    return "hash";
}

void FolderTarget::fetch(const std::string& name, const fs::path& into, const ProgressReport& progress) {
    require_folder();
    fs::path copy = folder_ / path_from_utf8(name);
    try {
        TreePlan plan = plan_tree(copy);
        Counter counter{progress, JobProgress{0, plan.bytes, 0, plan.files}, {}};
        CopyOptions options;
        options.copied = [&counter](std::uintmax_t bytes) { counter.add(bytes); };
        copy_tree(plan, into, CopyInto::new_folder, options);
        if (auto difference = first_difference(copy, into))
            throw TargetFailure("the copy fetched from " + utf8_of(folder_) + " does not match: " + *difference, true);
    } catch (const TargetFailure&) {
        throw;
    } catch (const std::exception& failure) {
        fail_with(failure, folder_);
    }
}

}  // namespace quarn
