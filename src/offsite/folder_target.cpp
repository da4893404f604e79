#include "offsite/folder_target.h"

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

// A file system failure of the target as a failure that waiting may cure, in the system's words.
[[noreturn]] void fail_with(const std::exception& failure, const fs::path& folder) {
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

// Each file of `copy` that the earlier copy of the world holds unchanged (same place, size,
// modification time and access) becomes a second name of that file, so that a target keeps each
// unchanged file once. Both are copies of snapshots, which nothing writes: the world's own sharing
// rule, which guards files a program may still write, is not needed here. Where the target takes
// no links the copy stays as it is.
void share_unchanged(const fs::path& copy, const fs::path& earlier) {
    for (auto it = fs::recursive_directory_iterator(copy); it != fs::recursive_directory_iterator(); ++it) {
        if (it->symlink_status().type() != fs::file_type::regular) continue;
        const fs::path before = earlier / it->path().lexically_relative(copy);
        std::error_code error;
        if (fs::symlink_status(before, error).type() != fs::file_type::regular) continue;
        if (fs::file_size(before, error) != it->file_size() || error) continue;
        if (fs::last_write_time(before, error) != fs::last_write_time(it->path()) || error) continue;
        if (fs::status(before, error).permissions() != it->status().permissions() || error) continue;
        const fs::path aside = it->path().string() + ".shared";
        fs::create_hard_link(before, aside, error);
        if (error) continue;
        fs::rename(aside, it->path(), error);
        if (error) fs::remove(aside, error);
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
        copy_tree(plan, staged, CopyInto::new_folder, options);
        if (!previous.empty()) share_unchanged(staged, folder_ / path_from_utf8(previous));
        if (auto difference = first_difference(local, staged)) {
            discard_staging(copy);
            throw TargetFailure("the copy on " + utf8_of(folder_) + " does not match the snapshot: " + *difference,
                                true);
        }
        put_in_place(copy);
    } catch (const TargetFailure&) {
        throw;
    } catch (const std::exception& failure) {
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
