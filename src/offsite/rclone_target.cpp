#include "offsite/rclone_target.h"

#include <algorithm>
#include <fstream>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool not_there(const TargetFailure& failure) {
    std::string what = failure.what();
    return what.find("directory not found") != std::string::npos || what.find("not found") != std::string::npos ||
           what.find("doesn't exist") != std::string::npos || what.find("404") != std::string::npos;
}

// The files of `snapshot` that the earlier snapshot `earlier` of the same world holds unchanged:
// the same file (shared between the snapshots), or one of the same size and modification time.
// Snapshots are never written, so such a file's copy on the target is this one's too. Paths are
// relative, with "/". None when the earlier snapshot is gone from the backup folder.
struct Unchanged {
    std::vector<std::string> files;
    std::uintmax_t bytes = 0;
};

Unchanged unchanged_files(const fs::path& snapshot, const fs::path& earlier) {
    Unchanged unchanged;
    std::error_code error;
    if (!fs::is_directory(earlier, error)) return unchanged;
    for (auto it = fs::recursive_directory_iterator(snapshot, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->symlink_status().type() != fs::file_type::regular) continue;
        const fs::path relative = it->path().lexically_relative(snapshot);
        const fs::path before = earlier / relative;
        std::error_code ignored;
        if (fs::symlink_status(before, ignored).type() != fs::file_type::regular) continue;
        const std::uintmax_t size = it->file_size(ignored);
        bool same = fs::equivalent(before, it->path(), ignored) ||
                    (fs::file_size(before, ignored) == size &&
                     fs::last_write_time(before, ignored) == fs::last_write_time(it->path(), ignored) && !ignored);
        if (!same) continue;
        std::string text = utf8_of(relative);
        std::replace(text.begin(), text.end(), '\\', '/');
        // A name with a line break cannot be listed: it is uploaded instead.
        if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos) continue;
        unchanged.files.push_back(text);
        unchanged.bytes += size;
    }
    return unchanged;
}

}  // namespace

RcloneTarget::RcloneTarget(OffsiteTarget target, fs::path program, fs::path scratch, std::stop_token stop)
    : target_(std::move(target)), rclone_(std::move(program), target_.remote_name, stop), scratch_(std::move(scratch)) {
    rclone_.check_version();
}

std::string RcloneTarget::records(std::string_view file) const {
    std::string below(RECORDS_FOLDER);
    if (!file.empty()) {
        below += '/';
        below += file;
    }
    return target_.rclone_path(below);
}

std::vector<std::string> RcloneTarget::record_files() {
    try {
        return lines_of(rclone_.run({"lsf", "--files-only", records()}));
    } catch (const TargetFailure& failure) {
        if (not_there(failure)) return {};
        throw;
    }
}

void RcloneTarget::remove_quietly(const std::string& what, bool folder) {
    try {
        rclone_.run({folder ? "purge" : "deletefile", what});
    } catch (const TargetFailure& failure) {
        if (!not_there(failure)) throw;
    }
}

std::vector<std::string> RcloneTarget::read_records(const std::vector<std::string>&) {
    return lines_of(rclone_.run({"cat", "--include", std::string("*").append(RECORD_SUFFIX), records()}));
}

void RcloneTarget::write_record_file(const std::string& file, const std::string& text) {
    if (text.empty()) {
        rclone_.run({"touch", records(file)});
        return;
    }
    with_scratch_file(file, text, [&](const fs::path& written) {
        rclone_.run({"copyto", utf8_of(written), records(file)});
    });
}

void RcloneTarget::remove_record_file(const std::string& file) { remove_quietly(records(file), false); }

void RcloneTarget::remove_copy(const std::string& name) { remove_quietly(target_.rclone_path(name), true); }

void RcloneTarget::with_scratch_file(const std::string& name, const std::string& text,
                                     const std::function<void(const fs::path&)>& use) {
    fs::create_directories(scratch_);
    fs::path file = scratch_ / path_from_utf8(name);
    atomic_replace_file(file, text);
    try {
        use(file);
    } catch (...) {
        std::error_code ignored;
        fs::remove(file, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove(file, ignored);
}

std::string RcloneTarget::check(const std::string& source, const std::string& copy, const std::string& where) {
    std::vector<std::string> notices;
    try {
        rclone_.run({"check", source, copy}, {}, &notices);
    } catch (const TargetFailure& failure) {
        throw TargetFailure("the copy " + where + " does not match the snapshot: " + failure.what(), true);
    }
    for (const std::string& notice : notices) {
        if (notice.find("hashes could not be checked") != std::string::npos ||
            notice.find("No common hash found") != std::string::npos)
            return "size";
    }
    return "hash";
}

std::string RcloneTarget::send_copy(const fs::path& local, const std::string& name, const std::string& previous,
                                    const ProgressReport& progress) {
    // What is unchanged since the previous copy is copied on the server first. Which files those
    // are is known here, from the snapshots themselves: a remote that keeps neither hashes nor
    // modification times (a plain WebDAV server) would take any file of the same size for the same.
    JobProgress copied_there;
    if (!previous.empty() && copies_on_server()) {
        Unchanged unchanged = unchanged_files(local, local.parent_path() / path_from_utf8(previous));
        if (!unchanged.files.empty()) {
            std::string text;
            for (const std::string& file : unchanged.files) text += file + "\n";
            with_scratch_file(name + ".unchanged", text, [&](const fs::path& list) {
                rclone_.run({"copy", "--files-from-raw", utf8_of(list), "--no-traverse", target_.rclone_path(previous),
                             target_.rclone_path(name)});
            });
            copied_there.bytes_done = unchanged.bytes;
            copied_there.files_done = unchanged.files.size();
            if (progress) progress(copied_there);
        }
    }
    // The rest is uploaded; what the server copied is there already at its size.
    rclone_.run({"copy", "--create-empty-src-dirs", utf8_of(local), target_.rclone_path(name)},
                [&](const JobProgress& sent) {
                    if (progress)
                        progress(JobProgress{copied_there.bytes_done + sent.bytes_done, 0,
                                             copied_there.files_done + sent.files_done, 0});
                });
    return check(utf8_of(local), target_.rclone_path(name), "on " + target_.address);
}

bool RcloneTarget::copies_on_server() {
    if (!server_copy_) {
        server_copy_ = false;
        try {
            Json features = parse_json(rclone_.run({"backend", "features", target_.rclone_path()}));
            server_copy_ = features.at("Features").at("Copy").get<bool>();
        } catch (const std::exception&) {
            // Unknown: uploaded whole, which every remote takes.
        }
    }
    return *server_copy_;
}

void RcloneTarget::fetch(const std::string& name, const fs::path& into, const ProgressReport& progress) {
    rclone_.run({"copy", "--create-empty-src-dirs", target_.rclone_path(name), utf8_of(into)}, progress);
    check(target_.rclone_path(name), utf8_of(into), "fetched from " + target_.address);
}

}  // namespace quarn
