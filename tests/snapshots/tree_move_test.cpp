/*
 * Moves a small world folder with move_tree and checks both ends of the move. SetUp builds the
 * source in the sandbox and a second folder under /dev/shm, so a test picks a rename or a copy
 * followed by a delete just by choosing its target. Failing moves must leave the source readable
 * and the target as it was before.
 */
#include "snapshots/tree_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/held_file.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A folder on another file system than the sandbox (tmpfs), where a rename cannot reach.
class TreeMoveTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
        test::ScopedEnv tmpfs("TMPDIR", "/dev/shm");
        elsewhere_.emplace();
        source_ = root() / "world";
        test::write_file(source_ / "level.dat", "level");
        test::write_file(source_ / "db" / "000001.ldb", "data");
        // The times come after every write and differ by 100 seconds each. Creating an entry
        // changes its folder's time, and a mixed-up time would show.
        fs::last_write_time(source_ / "db" / "000001.ldb", fs::file_time_type(std::chrono::seconds(1'600'000'000)));
        fs::last_write_time(source_ / "db", fs::file_time_type(std::chrono::seconds(1'600'000'100)));
        fs::last_write_time(source_, fs::file_time_type(std::chrono::seconds(1'600'000'200)));
    }
    void TearDown() override {
        // Also runs after a skipped SetUp, when the optional is still empty and reset does
        // nothing.
        elsewhere_.reset();
        SandboxTest::TearDown();
    }
    std::optional<test::TempDir> elsewhere_;
    fs::path source_;
};

TEST_F(TreeMoveTest, MovesWithinAFolderByRenaming) {
    struct stat before{}, after{};
    ASSERT_EQ(::stat(source_.c_str(), &before), 0);
    move_tree(source_, root() / "parked");
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(test::read_file(root() / "parked" / "db" / "000001.ldb"), "data");
    ASSERT_EQ(::stat((root() / "parked").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same folder, not a copy
}

TEST_F(TreeMoveTest, CopiesAndDeletesAcrossFileSystemsKeepingTimes) {
    fs::path target = elsewhere_->path() / "parked";
    move_tree(source_, target);
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(test::read_file(target / "level.dat"), "level");
    EXPECT_EQ(test::read_file(target / "db" / "000001.ldb"), "data");
    // Creating entries in a folder updates its time, so the two folder checks below hold only if
    // the move sets folder times after filling them.
    EXPECT_EQ(fs::last_write_time(target / "db" / "000001.ldb"), fs::file_time_type(std::chrono::seconds(1'600'000'000)));
    EXPECT_EQ(fs::last_write_time(target / "db"), fs::file_time_type(std::chrono::seconds(1'600'000'100)));
    EXPECT_EQ(fs::last_write_time(target), fs::file_time_type(std::chrono::seconds(1'600'000'200)));
}

TEST_F(TreeMoveTest, NeverReplacesAnExistingEntry) {
    test::write_file(root() / "parked" / "other.txt", "other");
    EXPECT_THROW(move_tree(source_, root() / "parked"), fs::filesystem_error);
    EXPECT_EQ(test::read_file(source_ / "level.dat"), "level");
    EXPECT_EQ(test::read_file(root() / "parked" / "other.txt"), "other");
    EXPECT_FALSE(fs::exists(root() / "parked" / "level.dat"));
}

TEST_F(TreeMoveTest, AFailedCopyLeavesTheOriginalWholeAndNoPartialCopy) {
    test::HeldFile held(source_ / "db" / "000001.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to hold a file open on this machine";
    fs::path target = elsewhere_->path() / "parked";
    EXPECT_ANY_THROW(move_tree(source_, target));
    // Released before the checks, which read the held file again.
    held.release();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(test::read_file(source_ / "level.dat"), "level");
    EXPECT_EQ(test::read_file(source_ / "db" / "000001.ldb"), "data");
}

}  // namespace
}  // namespace quarn
