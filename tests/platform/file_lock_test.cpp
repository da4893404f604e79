#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Two opens in one process stand for two processes: the lock belongs to the open file, not to the
// process, on every OS (flock; LockFileEx).
TEST(FileLockTest, ExcludesASecondOpenUntilTheFirstGoes) {
    test::TempDir folder;
    fs::path path = folder.path() / "a.lock";
    EXPECT_FALSE(FileLock::is_locked(path));
    EXPECT_FALSE(fs::exists(path)) << "looking creates nothing";

    std::optional<FileLock> first = FileLock::try_lock(path);
    ASSERT_TRUE(first);
    EXPECT_TRUE(FileLock::is_locked(path));
    EXPECT_FALSE(FileLock::try_lock(path));
    EXPECT_TRUE(FileLock::is_locked(path)) << "a look does not take the lock away";

    std::optional<FileLock> moved = std::move(first);
    first.reset();
    EXPECT_TRUE(FileLock::is_locked(path)) << "moving keeps the lock";

    moved.reset();
    EXPECT_FALSE(FileLock::is_locked(path));
    EXPECT_TRUE(fs::exists(path)) << "the file stays; only its lock counts";
    EXPECT_TRUE(FileLock::try_lock(path));
}

TEST(FileLockTest, AFileThatCannotBeOpenedIsAnError) {
    test::TempDir folder;
    fs::path missing_folder = folder.path() / "no such folder" / "a.lock";
    EXPECT_THROW(FileLock::try_lock(missing_folder), fs::filesystem_error);
    EXPECT_FALSE(FileLock::is_locked(missing_folder)) << "nobody can hold it either";
    EXPECT_FALSE(fs::exists(missing_folder.parent_path()));
}

}  // namespace
}  // namespace quarn
