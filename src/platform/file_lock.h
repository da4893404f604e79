#pragma once
// An advisory lock on one file, exclusive across processes and across the separate opens of one
// process. The system drops it when its owner goes or the process ends, however it ends, so a
// crashed holder never blocks anyone; the file itself stays and means nothing on its own.
#include <filesystem>
#include <memory>
#include <optional>

namespace quarn {

class FileLock {
public:
    // Opens `path` (creating it, not its folder) and takes its lock without waiting: std::nullopt
    // when another owner holds it. Throws std::filesystem::filesystem_error when it cannot be opened.
    static std::optional<FileLock> try_lock(const std::filesystem::path& path);

    // True when some owner holds the lock on `path` right now; false when nobody does or there is no
    // such file (an owner creates it first). Takes a shared lock for a moment to find out, which
    // makes an owner's try_lock at that moment fail but no other look. Throws
    // std::filesystem::filesystem_error when the file is there but cannot be opened.
    static bool is_locked(const std::filesystem::path& path);

    FileLock(FileLock&&) noexcept;
    FileLock& operator=(FileLock&&) noexcept;
    ~FileLock();

private:
    struct Native;  // the open file, one kind per OS
    explicit FileLock(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace quarn
