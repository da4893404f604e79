#include "snapshots/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/file_descriptor_posix.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Closes the directory stream it owns.
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir) : dir_(dir) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir_) ::closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// The first failure of a copy; later ones only count.
class FailureLog {
public:
    void record(const std::string& what, const std::string& path, std::error_code code) {
        std::lock_guard lock(mutex_);
        if (!first_) first_.emplace(what, std::filesystem::path(path), code);
    }
    bool any() const {
        std::lock_guard lock(mutex_);
        return first_.has_value();
    }
    void throw_first() const {
        std::lock_guard lock(mutex_);
        if (first_) throw *first_;
    }

private:
    mutable std::mutex mutex_;  // guards first_
    std::optional<filesystem_error> first_;
};

struct FileJob {
    std::string source;
    std::string target;
};

struct FolderTimes {
    std::string target;
    struct timespec times[2];  // access, modification
    mode_t mode;
};

// Copies the bytes of one open file to another: a clone where the file system shares extents,
// else an in-kernel copy, else read and write.
class ContentCopier {
public:
    bool copy(int in, int out) {
        if (try_clone_.load(std::memory_order_relaxed)) {
            if (::ioctl(out, FICLONE, in) == 0) return true;
            if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV || errno == ENOSYS) {
                try_clone_.store(false, std::memory_order_relaxed);
            }
        }
        if (try_kernel_copy_.load(std::memory_order_relaxed)) {
            bool copied_any = false;
            for (;;) {
                ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
                if (n > 0) {
                    copied_any = true;
                    continue;
                }
                if (n == 0) return true;
                if (errno == EINTR) continue;
                if (!copied_any && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                    try_kernel_copy_.store(false, std::memory_order_relaxed);
                    break;
                }
                return false;
            }
        }
        return read_write(in, out);
    }

private:
    static bool read_write(int in, int out) {
        std::vector<char> buffer(std::size_t{1} << 18);
        for (;;) {
            ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            for (ssize_t done = 0; done < got;) {
                ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
                if (put < 0) {
                    if (errno == EINTR) continue;
                    return false;
                }
                done += put;
            }
        }
    }

    std::atomic<bool> try_clone_{true};
    std::atomic<bool> try_kernel_copy_{true};
};

// Hands file copies to a few threads; the walking thread helps when it is done walking.
class FilePool {
public:
    explicit FilePool(std::function<void(const FileJob&)> work) : work_(std::move(work)) {}
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;
    ~FilePool() { finish(); }

    void add(FileJob job) {
        std::size_t waiting = 0;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            waiting = queue_.size();
        }
        ready_.notify_one();
        // Another thread only once a backlog builds up; a world of a few files needs few.
        if (threads_.size() < max_threads() && waiting > threads_.size() * 4) start_thread();
    }

    // Copies what is left on this thread as well and waits for every file.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            walking_done_ = true;
        }
        ready_.notify_all();
        run();
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    static std::size_t max_threads() {
        // The walking thread copies too once it is done; the kernel does the heavy lifting.
        static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8) - 1;
        return count;
    }

    void start_thread() {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // No more threads: the ones there are (or the walking thread) do the work.
        }
    }

    void run() {
        for (;;) {
            FileJob job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || walking_done_; });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            work_(job);
        }
    }

    std::function<void(const FileJob&)> work_;
    std::mutex mutex_;  // guards queue_ and walking_done_
    std::condition_variable ready_;
    std::deque<FileJob> queue_;
    bool walking_done_ = false;
    std::vector<std::thread> threads_;  // touched only by the walking thread
};

class TreeCopy {
public:
    explicit TreeCopy(CopyInto mode) : mode_(mode), pool_([this](const FileJob& job) { copy_file(job); }) {}

    void run(const std::string& source, const std::string& target) {
        struct stat top;
        if (::stat(source.c_str(), &top) != 0) throw filesystem_error("cannot read folder", source, last_error());
        if (!S_ISDIR(top.st_mode)) {
            throw filesystem_error("cannot copy", source, std::make_error_code(std::errc::not_a_directory));
        }
        make_top_folder(target, top.st_mode);
        folders_.push_back(folder_times(target, top));
        walk(source, target);
        pool_.finish();
        // Creating entries changes a folder's time, so folders get theirs once everything is in,
        // the deepest first.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) finish_folder(*it);
        failures_.throw_first();
    }

private:
    static FolderTimes folder_times(const std::string& target, const struct stat& source) {
        return FolderTimes{target, {source.st_atim, source.st_mtim}, static_cast<mode_t>(source.st_mode & 07777)};
    }

    void make_top_folder(const std::string& target, mode_t source_mode) {
        // Owner access while copying; the source's mode is put back at the end.
        mode_t mode = (source_mode & 07777) | S_IRWXU;
        if (::mkdir(target.c_str(), mode) == 0) return;
        std::error_code error = last_error();
        if (mode_ == CopyInto::existing_folder) {
            if (error == std::errc::file_exists) {
                struct stat existing;
                if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return;
            } else if (error == std::errc::no_such_file_or_directory) {
                std::error_code made;
                std::filesystem::create_directories(target, made);
                if (!made) return;
                error = made;
            }
        }
        throw filesystem_error("cannot create folder", target, error);
    }

    void walk(const std::string& source, const std::string& target) {
        DirectoryStream dir(::opendir(source.c_str()));
        if (!dir.get()) return failures_.record("cannot open folder", source, last_error());
        for (;;) {
            errno = 0;
            struct dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) failures_.record("cannot list folder", source, last_error());
                break;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string from = source + "/" + entry->d_name;
            std::string to = target + "/" + entry->d_name;
            unsigned char type = entry->d_type;
            if (type == DT_REG) {
                pool_.add({std::move(from), std::move(to)});
                continue;
            }
            struct stat info;
            if (::lstat(from.c_str(), &info) != 0) {
                failures_.record("cannot read", from, last_error());
                continue;
            }
            if (S_ISREG(info.st_mode)) {
                pool_.add({std::move(from), std::move(to)});
            } else if (S_ISDIR(info.st_mode)) {
                if (make_folder(to, info)) walk(from, to);
            } else if (S_ISLNK(info.st_mode)) {
                copy_link(from, to, info);
            } else {
                copy_special(from, to, info);
            }
        }
    }

    bool make_folder(const std::string& target, const struct stat& source) {
        mode_t mode = (source.st_mode & 07777) | S_IRWXU;
        if (::mkdir(target.c_str(), mode) != 0) {
            std::error_code error = last_error();
            struct stat existing;
            bool merge = mode_ == CopyInto::existing_folder && error == std::errc::file_exists &&
                         ::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
            if (!merge) {
                failures_.record("cannot create folder", target, error);
                return false;
            }
            ::chmod(target.c_str(), existing.st_mode | S_IRWXU);
        }
        folders_.push_back(folder_times(target, source));
        return true;
    }

    void finish_folder(const FolderTimes& folder) {
        if (::chmod(folder.target.c_str(), folder.mode) != 0) {
            failures_.record("cannot set permissions", folder.target, last_error());
        }
        if (::utimensat(AT_FDCWD, folder.target.c_str(), folder.times, 0) != 0) {
            failures_.record("cannot set modification time", folder.target, last_error());
        }
    }

    // Where an entry is replaced (merging), the new one is made aside and renamed over it, so an
    // existing link is never followed and a half-copied file never takes the old one's place.
    std::string staging_name(const std::string& target) {
        if (mode_ == CopyInto::new_folder) return target;
        std::size_t slash = target.rfind('/');
        return target.substr(0, slash + 1) + ".quarn-copy-" + std::to_string(::getpid()) + "-" +
               std::to_string(staging_counter_.fetch_add(1)) + "-" + target.substr(slash + 1);
    }

    // Puts a staged entry in place; false (failure recorded) when that failed.
    bool put_in_place(const std::string& staged, const std::string& target) {
        if (staged == target) return true;
        if (::rename(staged.c_str(), target.c_str()) == 0) return true;
        failures_.record("cannot replace", target, last_error());
        ::unlink(staged.c_str());
        return false;
    }

    void copy_file(const FileJob& job) {
        FileDescriptor in(::open(job.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!in.valid()) return failures_.record("cannot open", job.source, last_error());
        struct stat info;
        if (::fstat(in.get(), &info) != 0) return failures_.record("cannot read", job.source, last_error());
        if (!S_ISREG(info.st_mode)) {
            return failures_.record("cannot copy", job.source, std::make_error_code(std::errc::invalid_argument));
        }
        std::string staged = staging_name(job.target);
        FileDescriptor out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
        if (!out.valid()) return failures_.record("cannot create", job.target, last_error());
        const char* failed = nullptr;
        const std::string* blamed = &job.target;
        std::error_code error;
        if (!content_.copy(in.get(), out.get())) {
            failed = "cannot copy";
            blamed = &job.source;
        } else if (::fchmod(out.get(), info.st_mode & 07777) != 0) {
            failed = "cannot set permissions";
        } else {
            struct timespec times[2] = {info.st_atim, info.st_mtim};
            if (::futimens(out.get(), times) != 0) failed = "cannot set modification time";
        }
        if (failed) error = last_error();
        if (::close(out.release()) != 0 && !failed) {
            failed = "cannot write";
            error = last_error();
        }
        if (failed) {
            failures_.record(failed, *blamed, error);
            if (staged != job.target) ::unlink(staged.c_str());
            return;
        }
        put_in_place(staged, job.target);
    }

    void copy_link(const std::string& source, const std::string& target, const struct stat& info) {
        std::string destination(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            ssize_t length = ::readlink(source.c_str(), destination.data(), destination.size());
            if (length < 0) return failures_.record("cannot read link", source, last_error());
            if (static_cast<std::size_t>(length) < destination.size()) {
                destination.resize(static_cast<std::size_t>(length));
                break;
            }
            destination.resize(destination.size() * 2);
        }
        std::string staged = staging_name(target);
        if (::symlink(destination.c_str(), staged.c_str()) != 0) {
            return failures_.record("cannot create link", target, last_error());
        }
        set_entry_times(staged, target, info);
        put_in_place(staged, target);
    }

    // FIFOs and the like are made anew, as cp -a does; device nodes need privileges.
    void copy_special(const std::string& source, const std::string& target, const struct stat& info) {
        (void)source;
        std::string staged = staging_name(target);
        if (::mknod(staged.c_str(), info.st_mode, info.st_rdev) != 0) {
            return failures_.record("cannot create", target, last_error());
        }
        set_entry_times(staged, target, info);
        put_in_place(staged, target);
    }

    void set_entry_times(const std::string& path, const std::string& shown, const struct stat& info) {
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            failures_.record("cannot set modification time", shown, last_error());
        }
    }

    CopyInto mode_;
    FailureLog failures_;
    ContentCopier content_;
    std::atomic<unsigned long> staging_counter_{0};
    std::vector<FolderTimes> folders_;  // in the order they were made; touched only by the walking thread
    FilePool pool_;                     // last: its threads use the members above
};

}  // namespace

void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode) {
    TreeCopy(mode).run(source.string(), target.string());
}

}  // namespace quarn
