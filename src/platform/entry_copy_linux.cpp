#include "platform/entry_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/entry_facts_posix.h"
#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

// The default for `error` is read at the call, so a caller that cleans up first must save errno
// and pass it, or the cleanup's own error could be reported instead.
[[noreturn]] void fail(const char* what, const NativePath& path, int error = errno) {
    throw filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The inverse of nanoseconds(). Division rounds toward zero, so -1 gives 0 s and -1 ns, which the
// kernel would refuse; the correction turns it into -1 s and 999999999 ns.
struct timespec timespec_of(std::int64_t nanoseconds) {
    std::int64_t seconds = nanoseconds / NANOSECONDS_PER_SECOND;
    std::int64_t rest = nanoseconds % NANOSECONDS_PER_SECOND;
    if (rest < 0) {  // before 1970: the fraction counts forward from the earlier second
        rest += NANOSECONDS_PER_SECOND;
        --seconds;
    }
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(rest);
    return time;
}

struct TimePair {
    struct timespec times[2];  // access, modification
};

TimePair times_of(const EntryStamp& stamp) {
    return TimePair{{timespec_of(stamp.accessed), timespec_of(stamp.modified)}};
}

// The mode a folder has while the copy fills it: the source's, and always open to its owner.
mode_t filling_mode(std::uint32_t permissions) { return static_cast<mode_t>(permissions) | S_IRWXU; }

// Gives a link or FIFO just made its source's times (never following it); removes it when that fails.
void stamp_made_entry(const NativePath& target, const struct stat& source) {
    TimePair times = times_of(stamp_of(source));
    if (::utimensat(AT_FDCWD, target.c_str(), times.times, AT_SYMLINK_NOFOLLOW) == 0) return;
    // Saved before unlink, which may overwrite errno.
    int error = errno;
    ::unlink(target.c_str());
    fail("cannot set modification time", target, error);
}

// Copies from the current offsets of both descriptors to the end of `in`. On false, errno holds
// the reason and `out` may be partly written; the caller removes it.
bool read_write(int in, int out) {
    std::vector<char> buffer(std::size_t{1} << 18);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than it was given, so the rest is offered again from where
        // it stopped.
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

}  // namespace

struct SourceFile::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    FileDescriptor fd;
};

SourceFile::SourceFile(NativePath path, std::unique_ptr<Native> native, EntryFacts facts)
    : path_(std::move(path)), native_(std::move(native)), facts_(facts) {}
SourceFile::SourceFile(SourceFile&&) noexcept = default;
SourceFile& SourceFile::operator=(SourceFile&&) noexcept = default;
SourceFile::~SourceFile() = default;

// Which fast ways of copying bytes this file system has refused; the first refusal holds for the
// rest of the copy.
struct EntryCopier::State {
    // The flags only ever go from true to false and guard no other data, so relaxed access is
    // enough: a thread that still sees true makes one more attempt and is refused itself.
    std::atomic<bool> try_clone{true};
    std::atomic<bool> try_kernel_copy{true};
    std::atomic<bool> try_hard_link{true};

    // A clone of `in` at `out`; false when the file system has none (remembered).
    bool clone(int in, int out) {
        if (!try_clone.load(std::memory_order_relaxed)) return false;
        if (::ioctl(out, FICLONE, in) == 0) return true;
        // These errors are taken as a refusal that would meet the next file too. Others, such as a
        // full disk, fail this clone and leave the flag alone.
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV || errno == ENOSYS) {
            try_clone.store(false, std::memory_order_relaxed);
        }
        return false;
    }

    // A clone where the file system shares extents, else an in-kernel copy, else read and write.
    bool copy_bytes(int in, int out) {
        if (clone(in, out)) return true;
        if (try_kernel_copy.load(std::memory_order_relaxed)) {
            bool copied_any = false;
            for (;;) {
                // Null offsets make the kernel use and advance both descriptors' own positions, so
                // each round goes on where the last one ended, with at most 1 GiB asked for at a
                // time.
                ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
                if (n > 0) {
                    copied_any = true;
                    continue;
                }
                if (n == 0) return true;
                if (errno == EINTR) continue;
                // Only a refusal before the first byte leads to the fallback; both offsets are
                // then still at the start, so read_write copies the whole file. The same error
                // after some bytes have gone over fails the copy.
                if (!copied_any && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                    try_kernel_copy.store(false, std::memory_order_relaxed);
                    break;
                }
                return false;
            }
        }
        return read_write(in, out);
    }
};

std::uint32_t made_permissions(std::uint32_t permissions, FileAccess access) {
    switch (access) {
        case FileAccess::read_only: return permissions & ~std::uint32_t{S_IWUSR | S_IWGRP | S_IWOTH};
        case FileAccess::writable: return permissions | S_IWUSR;
        case FileAccess::as_source: break;
    }
    return permissions;
}

EntryCopier::EntryCopier(FileAccess access) : access_(access), state_(std::make_unique<State>()) {}
EntryCopier::~EntryCopier() = default;

// A source mode of 0555 gives 0755 here, less the umask, so that entries can be added. False
// covers an existing entry of whatever kind; merge_folder tells whether it is a folder.
bool EntryCopier::make_folder(const NativePath& path, const EntryStamp& source) {
    if (::mkdir(path.c_str(), filling_mode(source.permissions)) == 0) return true;
    if (errno == EEXIST) return false;
    fail("cannot create folder", path);
}

bool EntryCopier::merge_folder(const NativePath& path, Links links) {
    struct stat existing;
    int read = links == Links::follow ? ::stat(path.c_str(), &existing) : ::lstat(path.c_str(), &existing);
    if (read != 0 || !S_ISDIR(existing.st_mode)) return false;
    mode_t open = filling_mode(existing.st_mode & 07777);
    // chmod is left out when the owner already has full access: 0555 is opened to 0755, while 0755
    // stays untouched. A folder of another owner, where chmod would be refused, can thus still be
    // merged into.
    if ((existing.st_mode & 07777) != open && ::chmod(path.c_str(), open) != 0) fail("cannot set permissions", path);
    return true;
}

// Unlike mkdir, chmod ignores the umask, so the source's exact mode is set. Folders inside must be
// finished first: a mode without owner search, such as 0600, would keep an ordinary user from
// reaching them by path.
void EntryCopier::finish_folder(const NativePath& path, const EntryStamp& source) {
    if (::chmod(path.c_str(), static_cast<mode_t>(source.permissions)) != 0) fail("cannot set permissions", path);
    TimePair times = times_of(source);
    if (::utimensat(AT_FDCWD, path.c_str(), times.times, 0) != 0) fail("cannot set modification time", path);
}

SourceFile EntryCopier::open_file(const FolderHandle& folder, const NativePath& name) {
    NativePath path = folder.path_of(name);
    auto native = std::make_unique<SourceFile::Native>(
        ::openat(folder.native(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!native->fd.valid()) fail("cannot open", path);
    struct stat info;
    if (::fstat(native->fd.get(), &info) != 0) fail("cannot read", path);
    if (!S_ISREG(info.st_mode)) fail("cannot copy", path, EINVAL);
    return SourceFile(std::move(path), std::move(native), facts_of(info));
}

void EntryCopier::copy_file(SourceFile& source, const FolderHandle& folder, const NativePath& name) {
    mode_t mode = static_cast<mode_t>(made_permissions(source.stamp().permissions, access_));
    FileDescriptor out(::openat(folder.native(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    NativePath target = folder.path_of(name);
    if (!out.valid()) fail("cannot create", target);
    const char* failed = nullptr;
    const NativePath* blamed = &target;
    int error = 0;
    if (!state_->copy_bytes(source.native_->fd.get(), out.get())) {
        failed = "cannot copy";
        // A full disk is the target's; any other failure to copy bytes is the source's.
        if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) blamed = &source.path();
    } else if (::fchmod(out.get(), mode) != 0) {
        failed = "cannot set permissions";
    } else {
        TimePair times = times_of(source.stamp());
        if (::futimens(out.get(), times.times) != 0) failed = "cannot set modification time";
    }
    if (failed) error = errno;
    if (::close(out.release()) != 0 && !failed) {
        failed = "cannot write";
        error = errno;
    }
    if (failed) {
        ::unlinkat(folder.native(), name.c_str(), 0);
        fail(failed, *blamed, error);
    }
}

bool EntryCopier::share_file(const FolderHandle&, const NativePath& name, const EntryFacts& source,
                             const FolderHandle& earlier, const FolderHandle& target, const NativePath& target_name) {
    if (state_->try_clone.load(std::memory_order_relaxed)) {
        FileDescriptor in(::openat(earlier.native(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info;
        if (!in.valid() || ::fstat(in.get(), &info) != 0 || !may_share(source, facts_of(info), access_)) {
            return false;
        }
        mode_t mode = static_cast<mode_t>(made_permissions(source.stamp.permissions, access_));
        FileDescriptor out(
            ::openat(target.native(), target_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | S_IWUSR));
        if (!out.valid()) return false;
        TimePair times = times_of(source.stamp);
        bool cloned = state_->clone(in.get(), out.get()) && ::fchmod(out.get(), mode) == 0 &&
                      ::futimens(out.get(), times.times) == 0;
        if (::close(out.release()) == 0 && cloned) return true;
        ::unlinkat(target.native(), target_name.c_str(), 0);
    }
    if (!state_->try_hard_link.load(std::memory_order_relaxed)) return false;
    if (::linkat(earlier.native(), name.c_str(), target.native(), target_name.c_str(), 0) == 0) return true;
    // A file system without hard links says so for every file; a file at its most links only for itself.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV)
        state_->try_hard_link.store(false, std::memory_order_relaxed);
    return false;
}

bool EntryCopier::unchanged(const FolderHandle& folder, const NativePath& name, const EntryFacts& facts) {
    struct stat info;
    if (::fstatat(folder.native(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return static_cast<std::uint64_t>(info.st_size) == facts.size && nanoseconds(info.st_mtim) == facts.stamp.modified;
}

void EntryCopier::copy_link(const NativePath& source, const NativePath& target) {
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0) fail("cannot read link", source);
    // The spare byte shows whether the text was cut: a result that fills the buffer may be
    // incomplete. A size of 10 gives 11 bytes, and a reply of 10 is accepted; had the link grown
    // to 30, the buffer would go to 22 and then 44. Some file systems report size 0, hence the
    // start at 256.
    std::string destination(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    for (;;) {
        ssize_t length = ::readlink(source.c_str(), destination.data(), destination.size());
        if (length < 0) fail("cannot read link", source);
        if (static_cast<std::size_t>(length) < destination.size()) {
            destination.resize(static_cast<std::size_t>(length));
            break;
        }
        destination.resize(destination.size() * 2);
    }
    // The text is copied as it stands, so a relative link is resolved from its new place, and a
    // dangling one is copied like any other.
    if (::symlink(destination.c_str(), target.c_str()) != 0) fail("cannot create link", target);
    stamp_made_entry(target, info);
}

// Made anew as cp -a does; device nodes need privileges.
void EntryCopier::copy_other(const NativePath& source, const NativePath& target) {
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0) fail("cannot read", source);
    // The type bits in st_mode tell mknod what to make; st_rdev matters only for device nodes.
    if (::mknod(target.c_str(), info.st_mode, info.st_rdev) != 0) fail("cannot create", target);
    stamp_made_entry(target, info);
}

void EntryCopier::replace(const NativePath& staged, const NativePath& target) {
    // The name changes over in one step, so others see either the old entry or the new one. Both
    // paths must lie on one file system, and a folder at `target` is not replaced by a file.
    if (::rename(staged.c_str(), target.c_str()) != 0) fail("cannot replace", target);
}

// The result is dropped so that cleanup cannot raise a second failure; unlink does not remove
// folders.
void EntryCopier::remove(const NativePath& path) noexcept { ::unlink(path.c_str()); }

}  // namespace quarn
