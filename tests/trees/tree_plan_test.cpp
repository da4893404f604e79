// The one walk of a tree that sizes a job beforehand, and the disk use the catalogue counts from it.
#include "trees/tree_plan.h"

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/sandbox.h"
#include "trees/tree_copy.h"
#include "trees/tree_size.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Adds no state of its own; each test builds its tree under the sandbox root.
class TreePlanTest : public test::SandboxTest {};

TEST_F(TreePlanTest, AddsEveryFileOfTheWholeTreeListingEachFolderOnce) {
    const fs::path top = root() / "snap";
    write_file(top / "level.dat", std::string(1000, 'x'));
    write_file(top / "db" / "000001.ldb", std::string(4096, 'y'));
    write_file(top / "db" / "deep" / "er" / "MANIFEST", std::string(7, 'z'));
    write_file(top / "empty.txt", "");
    fs::create_directories(top / "empty folder");
    // The counter runs on across calls, so the test takes the difference around a single plan_tree
    // call.
    std::uint64_t listed = folders_listed();
    TreePlan plan = plan_tree(top);
    EXPECT_EQ(folders_listed() - listed, 5u);  // the top, db, deep, er and the empty folder
    EXPECT_EQ(plan.folders.size(), 5u);
    EXPECT_EQ(plan.bytes, 1000u + 4096u + 7u);
    EXPECT_EQ(plan.files, 4u);
    // No earlier copy is given, so no file can be shared and every byte has to be written.
    EXPECT_EQ(plan.bytes_to_write, plan.bytes);
    EXPECT_EQ(tree_use(top).total, 1000u + 4096u + 7u);
    // Each file in whole blocks, each folder one: an empty file takes none.
    EXPECT_EQ(plan.space_to_write(4096), 4096u * (1 + 1 + 1) + 5u * 4096u);
    // With blocks of one byte nothing is rounded up: 5103 bytes of files plus one for each of the
    // 5 folders make 5108. With 4096 the same tree takes 3 + 5 = 8 blocks, or 32'768 bytes.
    EXPECT_EQ(plan.space_to_write(1), plan.bytes + 5u);
}

TEST_F(TreePlanTest, EmptyFolderIsZeroAndLinksAreNotFollowed) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    const fs::path top = root() / "snap";
    fs::create_directories(top);
    EXPECT_EQ(plan_tree(top).bytes, 0u);

    write_file(root() / "outside" / "big", std::string(5000, 'x'));
    // Three kinds of link: to a folder, to a file and to nothing. Following either of the first
    // two would add 5000 bytes to the 3 of "own", and counting links as files would raise the
    // count above 1.
    fs::create_directory_symlink(root() / "outside", top / "linked folder");
    fs::create_symlink(root() / "outside" / "big", top / "linked file");
    fs::create_symlink(root() / "nowhere", top / "dangling");
    write_file(top / "own", "abc");
    EXPECT_EQ(plan_tree(top).bytes, 3u);
    EXPECT_EQ(plan_tree(top).files, 1u);
    EXPECT_EQ(tree_use(top).total, 3u);
}

TEST_F(TreePlanTest, FolderThatCannotBeListedAddsNothingAndFailsTheCopy) {
    EXPECT_EQ(plan_tree(root() / "missing").bytes, 0u);
    // The flag tells a top folder that cannot be listed from an empty one, as both give 0 bytes.
    EXPECT_TRUE(plan_tree(root() / "missing").unreadable_top);
    EXPECT_EQ(tree_use(root() / "missing").total, 0u);
    if (!test::permissions_bind_us()) GTEST_SKIP() << "permissions do not stop this process listing folders";
    const fs::path top = root() / "snap";
    write_file(top / "kept", "12345");
    write_file(top / "locked" / "hidden", std::string(100, 'x'));
    fs::permissions(top / "locked", fs::perms::none);
    TreePlan plan = plan_tree(top);
    // Just the 5 bytes of "kept" are counted; the 100 behind the locked folder are left out
    // without an error.
    EXPECT_EQ(plan.bytes, 5u);
    EXPECT_EQ(tree_use(top).total, 5u);
    // The plan remembers the folder it could not list, so the copy made from it fails instead of
    // passing for complete.
    EXPECT_THROW(copy_tree(plan, root() / "copy", CopyInto::new_folder), fs::filesystem_error);
    // Gives access back so that the sandbox can be cleared away.
    fs::permissions(top / "locked", fs::perms::owner_all);
}

// Unlike a folder that cannot be listed, which adds nothing, a file that is seen but cannot be
// measured makes tree_use throw, so no total comes out too small.
TEST_F(TreePlanTest, FileWhoseSizeCannotBeReadFails) {
    if (!test::permissions_bind_us()) GTEST_SKIP() << "permissions do not stop this process reading sizes";
    const fs::path top = root() / "snap";
    write_file(top / "listable" / "file", "x");
    // Readable but not searchable: the names can be listed, their sizes not read.
    fs::permissions(top / "listable", fs::perms::owner_read);
    EXPECT_THROW(tree_use(top), fs::filesystem_error);
    // Planning and copying are both inside the check, so the error may come from either.
    EXPECT_THROW(copy_tree(plan_tree(top), root() / "copy", CopyInto::new_folder), fs::filesystem_error);
    fs::permissions(top / "listable", fs::perms::owner_all);
}

}  // namespace
}  // namespace quarn
