/*
 * Writes trees of known size into the sandbox and compares tree_size_bytes with the sum of the
 * bytes written. Empty folders, links, and folders that are missing or cannot be listed must add
 * nothing without an error, while a listed name whose size cannot be read must throw. Cases that
 * need symbolic links or binding permissions skip themselves where the system offers none.
 */
#include "trees/tree_size.h"

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class TreeSize : public test::SandboxTest {};

TEST_F(TreeSize, AddsEveryFileOfTheWholeTree) {
    const fs::path top = root() / "snap";
    write_file(top / "level.dat", std::string(1000, 'x'));
    write_file(top / "db" / "000001.ldb", std::string(4096, 'y'));
    write_file(top / "db" / "deep" / "er" / "MANIFEST", std::string(7, 'z'));
    write_file(top / "empty.txt", "");
    fs::create_directories(top / "empty folder");
    EXPECT_EQ(tree_size_bytes(top), 1000u + 4096u + 7u);
}

TEST_F(TreeSize, EmptyFolderIsZeroAndLinksAreNotFollowed) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    const fs::path top = root() / "snap";
    fs::create_directories(top);
    EXPECT_EQ(tree_size_bytes(top), 0u);

    write_file(root() / "outside" / "big", std::string(5000, 'x'));
    fs::create_directory_symlink(root() / "outside", top / "linked folder");
    fs::create_symlink(root() / "outside" / "big", top / "linked file");
    fs::create_symlink(root() / "nowhere", top / "dangling");
    write_file(top / "own", "abc");
    // Only the three bytes of "own" count: following either link to "outside" would add 5000, and
    // the dangling one must not throw.
    EXPECT_EQ(tree_size_bytes(top), 3u);
}

TEST_F(TreeSize, FolderThatCannotBeListedAddsNothing) {
    // Needs no permissions, so it comes before the skip and is checked on every system.
    EXPECT_EQ(tree_size_bytes(root() / "missing"), 0u);
    if (!test::permissions_bind_us()) GTEST_SKIP() << "permissions do not stop this process listing folders";
    const fs::path top = root() / "snap";
    write_file(top / "kept", "12345");
    write_file(top / "locked" / "hidden", std::string(100, 'x'));
    fs::permissions(top / "locked", fs::perms::none);
    // The 5 bytes of "kept" survive; one locked folder does not spoil the total.
    EXPECT_EQ(tree_size_bytes(top), 5u);
}

TEST_F(TreeSize, FileWhoseSizeCannotBeReadFails) {
    if (!test::permissions_bind_us()) GTEST_SKIP() << "permissions do not stop this process reading sizes";
    const fs::path top = root() / "snap";
    write_file(top / "listable" / "file", "x");
    // Readable but not searchable: the names can be listed, their sizes not read.
    fs::permissions(top / "listable", fs::perms::owner_read);
    EXPECT_THROW(tree_size_bytes(top), fs::filesystem_error);
}

}  // namespace
}  // namespace quarn
