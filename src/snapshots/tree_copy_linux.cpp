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
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_descriptor_posix.h"
#include "snapshots/failure_log.h"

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

// Runs tasks, which may add more tasks, on a few threads and the calling one. Threads start only
// as a backlog builds up, so a world of a few files needs none.
class WorkPool {
public:
    WorkPool() = default;
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    void add(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
            ++outstanding_;
            if (queue_.size() > 1 && threads_.size() < max_threads()) start_thread();
        }
        ready_.notify_one();
    }

    // Works along on this thread until every task, and every task they added, is done; then
    // rethrows the first exception that left a task.
    void run_until_done() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !queue_.empty() || outstanding_ == 0; });
            if (queue_.empty()) break;
            run_one(lock);
        }
        if (escaped_) std::rethrow_exception(escaped_);
    }

private:
    static std::size_t max_threads() {
        // Beyond this the file system's own locks, not the threads, set the pace.
        static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8) - 1;
        return count;
    }

    void start_thread() {
        try {
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                for (;;) {
                    ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
                    if (queue_.empty()) return;
                    run_one(lock);
                }
            });
        } catch (const std::system_error&) {
            // No more threads: the ones there are do the work.
        }
    }

    // Takes the next task and runs it with the lock released.
    void run_one(std::unique_lock<std::mutex>& lock) {
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::exception_ptr escaped;
        try {
            task();
        } catch (...) {
            escaped = std::current_exception();
        }
        lock.lock();
        if (escaped && !escaped_) escaped_ = escaped;
        if (--outstanding_ == 0) ready_.notify_all();
    }

    std::mutex mutex_;  // guards queue_, outstanding_, stopping_, escaped_ and threads_
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t outstanding_ = 0;  // queued or running
    bool stopping_ = false;
    std::exception_ptr escaped_;
    std::vector<std::thread> threads_;
};

class TreeCopy {
public:
    explicit TreeCopy(CopyInto mode) : mode_(mode) {}

    void run(const std::string& source, const std::string& target) {
        struct stat top;
        if (::stat(source.c_str(), &top) != 0) throw filesystem_error("cannot read folder", source, last_error());
        if (!S_ISDIR(top.st_mode)) {
            throw filesystem_error("cannot copy", source, std::make_error_code(std::errc::not_a_directory));
        }
        make_top_folder(target, top.st_mode);
        folders_.push_back(folder_times(target, top));
        copy_folder(source, target);
        pool_.run_until_done();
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

    // Lists one folder, hands its sub-folders to the pool, and copies its files: one folder's
    // files on one thread, so threads mostly create files in different folders and do not queue
    // for the same folder's lock; a big folder is split into batches.
    void copy_folder(const std::string& source, const std::string& target) {
        DirectoryStream dir(::opendir(source.c_str()));
        if (!dir.get()) return failures_.record("cannot open folder", source, last_error());
        std::vector<std::string> files;
        for (;;) {
            errno = 0;
            struct dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) failures_.record("cannot list folder", source, last_error());
                break;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (entry->d_type == DT_REG) {
                files.emplace_back(name);
                continue;
            }
            std::string from = source + "/" + entry->d_name;
            std::string to = target + "/" + entry->d_name;
            struct stat info;
            if (::lstat(from.c_str(), &info) != 0) {
                failures_.record("cannot read", from, last_error());
            } else if (S_ISREG(info.st_mode)) {
                files.emplace_back(name);
            } else if (S_ISDIR(info.st_mode)) {
                if (make_folder(to, info)) {
                    pool_.add([this, from = std::move(from), to = std::move(to)] { copy_folder(from, to); });
                }
            } else if (S_ISLNK(info.st_mode)) {
                copy_link(from, to, info);
            } else {
                copy_special(to, info);
            }
        }
        constexpr std::size_t batch = 64;
        for (std::size_t first = batch; first < files.size(); first += batch) {
            std::vector<std::string> part(files.begin() + static_cast<std::ptrdiff_t>(first),
                                          files.begin() + static_cast<std::ptrdiff_t>(std::min(first + batch, files.size())));
            pool_.add([this, source, target, part = std::move(part)] { copy_files(source, target, part); });
        }
        if (files.size() > batch) files.resize(batch);
        copy_files(source, target, files);
    }

    // Small files are copied here, in their folder's batch; a big one goes to the pool on its own,
    // so big files are copied side by side even when they share a folder.
    void copy_files(const std::string& source, const std::string& target, const std::vector<std::string>& names) {
        constexpr off_t big_file = 256 * 1024;
        for (const auto& name : names) {
            std::string from = source + "/" + name;
            std::string to = target + "/" + name;
            struct stat info;
            auto in = std::make_shared<FileDescriptor>(open_source(from, info));
            if (!in->valid()) continue;
            if (info.st_size >= big_file) {
                pool_.add([this, from = std::move(from), to = std::move(to), in, info] {
                    copy_open_file(from, in->get(), info, to);
                });
            } else {
                copy_open_file(from, in->get(), info, to);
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
        std::lock_guard lock(folders_mutex_);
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

    // Opens the source of a file copy: its descriptor, or -1 (failure recorded) when it cannot be
    // read as a file.
    int open_source(const std::string& source, struct stat& info) {
        FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!in.valid()) {
            failures_.record("cannot open", source, last_error());
        } else if (::fstat(in.get(), &info) != 0) {
            failures_.record("cannot read", source, last_error());
        } else if (!S_ISREG(info.st_mode)) {
            failures_.record("cannot copy", source, std::make_error_code(std::errc::invalid_argument));
        } else {
            return in.release();
        }
        return -1;
    }

    void copy_open_file(const std::string& source, int in, const struct stat& info, const std::string& target) {
        std::string staged = staging_name(target);
        FileDescriptor out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
        if (!out.valid()) return failures_.record("cannot create", target, last_error());
        const char* failed = nullptr;
        const std::string* blamed = &target;
        std::error_code error;
        if (!content_.copy(in, out.get())) {
            failed = "cannot copy";
            blamed = &source;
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
            if (staged != target) ::unlink(staged.c_str());
            return;
        }
        put_in_place(staged, target);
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
    void copy_special(const std::string& target, const struct stat& info) {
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
    std::mutex folders_mutex_;          // guards folders_
    std::vector<FolderTimes> folders_;  // every folder made, parents before their children
    WorkPool pool_;                     // last: its threads use the members above
};

}  // namespace

void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode) {
    TreeCopy(mode).run(source.string(), target.string());
}

}  // namespace quarn
