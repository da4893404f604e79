/*
 * Moves a small folder tree both within one file system, where a rename is enough, and to another
 * one, where it has to be copied and then deleted. SetUp makes the source in the sandbox and a
 * second folder under /dev/shm, and the tests that need the copying path skip if both turn out to
 * be on one file system. After each move the tests look at both ends: the tree must be whole at
 * exactly one of them, with nothing left over at the other.
 */
#include "trees/tree_move.h"

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/file_identity.h"
#include "support/held_file.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

std::chrono::sys_time<std::chrono::nanoseconds> at(std::int64_t seconds) {
    return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(seconds));
}
// The file clock may count from another epoch than the system clock, so the moment is converted
// before it is compared with last_write_time.
fs::file_time_type file_time(std::int64_t seconds) { return std::chrono::file_clock::from_sys(at(seconds)); }

// A folder on another file system than the sandbox (tmpfs), where a rename cannot reach.
class TreeMoveTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // A skip here returns from SetUp and the test body does not run. TearDown still does, and
        // resetting the empty optional then has no effect.
        if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
        test::ScopedEnv tmpfs("TMPDIR", "/dev/shm");
        // The folder is made while TMPDIR names /dev/shm, which is what puts it on tmpfs.
        elsewhere_.emplace();
        source_ = root() / "world";
        test::write_file(source_ / "level.dat", "level");
        test::write_file(source_ / "db" / "000001.ldb", "data");
        // Stamped from the inside out after the last write, since adding entries would change the
        // folders' times again.
        test::set_modification_time(source_ / "db" / "000001.ldb", at(1'600'000'000));
        test::set_modification_time(source_ / "db", at(1'600'000'100));
        test::set_modification_time(source_, at(1'600'000'200));
    }
    void TearDown() override {
        elsewhere_.reset();
        SandboxTest::TearDown();
    }
    // A rename reaches everywhere on one volume (Wine maps every folder to one), so the copy would not be tried.
    bool elsewhere_is_another_file_system() const {
        // Only the first part of the identity is compared; the whole would differ for any two
        // folders.
        return test::file_identity(elsewhere_->path()).first != test::file_identity(root()).first;
    }
    // Optional because it can be built only once SetUp has set TMPDIR.
    std::optional<test::TempDir> elsewhere_;
    fs::path source_;
};

TEST_F(TreeMoveTest, MovesWithinAFolderByRenaming) {
    // Taken before the move, because afterwards the source path no longer exists.
    const auto before = test::file_identity(source_);
    move_tree(source_, root() / "parked");
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(test::read_file(root() / "parked" / "db" / "000001.ldb"), "data");
    EXPECT_EQ(test::file_identity(root() / "parked"), before);  // the same folder, not a copy
}

TEST_F(TreeMoveTest, CopiesAndDeletesAcrossFileSystemsKeepingTimes) {
    if (!elsewhere_is_another_file_system()) GTEST_SKIP() << "no second file system here";
    fs::path target = elsewhere_->path() / "parked";
    move_tree(source_, target);
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(test::read_file(target / "level.dat"), "level");
    EXPECT_EQ(test::read_file(target / "db" / "000001.ldb"), "data");
    EXPECT_EQ(fs::last_write_time(target / "db" / "000001.ldb"), file_time(1'600'000'000));
    EXPECT_EQ(fs::last_write_time(target / "db"), file_time(1'600'000'100));
    EXPECT_EQ(fs::last_write_time(target), file_time(1'600'000'200));
    // Nothing of the staging is left on either side.
    EXPECT_EQ(test::listing(elsewhere_->path()), std::vector<std::string>{"parked"});
    // The world is gone, and "home" is the sandbox's own folder.
    EXPECT_EQ(test::listing(root()), std::vector<std::string>{"home"});
}

// The target is a folder with other contents. The move must neither replace it nor merge into it,
// and the source stays where it was.
TEST_F(TreeMoveTest, NeverReplacesAnExistingEntry) {
    test::write_file(root() / "parked" / "other.txt", "other");
    EXPECT_THROW(move_tree(source_, root() / "parked"), fs::filesystem_error);
    EXPECT_EQ(test::read_file(source_ / "level.dat"), "level");
    EXPECT_EQ(test::read_file(root() / "parked" / "other.txt"), "other");
    EXPECT_FALSE(fs::exists(root() / "parked" / "level.dat"));
}

TEST_F(TreeMoveTest, AFailedCopyLeavesTheOriginalWholeAndNoPartialCopy) {
    if (!elsewhere_is_another_file_system()) GTEST_SKIP() << "no second file system here";
    test::HeldFile held(source_ / "db" / "000001.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to hold a file open on this machine";
    fs::path target = elsewhere_->path() / "parked";
    EXPECT_ANY_THROW(move_tree(source_, target));
    // The file is released before its contents are read back below.
    held.release();
    // An empty listing rules out both a partial "parked" and a leftover temporary folder.
    EXPECT_TRUE(test::listing(elsewhere_->path()).empty());
    EXPECT_EQ(test::read_file(source_ / "level.dat"), "level");
    EXPECT_EQ(test::read_file(source_ / "db" / "000001.ldb"), "data");
}

}  // namespace
}  // namespace quarn
