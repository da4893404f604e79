/*
 * Checks the copy's behaviour that Linux and Windows share: new folder or merge, entries that
 * cannot be read, links on either side, permissions and times. Most tests stamp a world through
 * make_world, run copy_tree and then compare contents and times against the source as it stands
 * after the copy. Where an entry cannot be copied, the tests expect the error to name it and the
 * other entries to have arrived nonetheless. Tests that depend on links or on a file that refuses
 * to open skip themselves where the system cannot provide that.
 */
#include "trees/tree_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/file_ops.h"
#include "trees/tree_copy_fixture.h"
#include "support/environment.h"
#include "support/held_file.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using Moment = std::chrono::sys_time<std::chrono::nanoseconds>;

// Steps of 100 ns, the finest that both file systems keep.
Moment at(std::int64_t ticks) { return Moment(std::chrono::nanoseconds(ticks * 100)); }

// Holds the stamped world and the checks that several tests repeat. The checks read both trees
// when called, so they belong after copy_tree.
class TreeCopyTest : public test::TreeCopyFixture {
protected:
    // A small world with distinct times on every entry; folders are stamped last.
    void make_world() {
        write_world_files();
        std::int64_t t = 17'044'623'021'234'567;
        // Each step is 1.0000007 s, which changes the last 100 ns digit as well as the seconds.
        // The first file gets 17'044'623'031'234'574 ticks, that is 1'704'462'303.1234574 s after
        // 1970.
        for (const char* file : {"levelname.txt", "level.dat", "db/000005.ldb", "db/LOCK"}) {
            test::set_modification_time(world() / file, at(t += 10'000'007));
        }
        // Writing files into a folder changes its time, so folders are stamped once their contents
        // exist. The empty name gives the world folder itself.
        for (const char* folder : {"db", "empty", ""})
            test::set_modification_time(world() / folder, at(t += 9'999'937));
    }

    // Every entry of the world is in `copy` with its modification time; links are left to the caller.
    void expect_same_times(const fs::path& copy) {
        // The iterator below yields what is inside the world but not the world itself, so the top
        // folder needs its own check.
        EXPECT_EQ(modification_time(copy), modification_time(world())) << "top folder";
        for (const auto& entry : fs::recursive_directory_iterator(world())) {
            if (entry.is_symlink()) continue;
            fs::path relative = entry.path().lexically_relative(world());
            // The ASSERT ends this helper at the first missing entry, since there would be no time
            // to read from it. The calling test goes on.
            ASSERT_TRUE(fs::exists(fs::symlink_status(copy / relative))) << relative;
            EXPECT_EQ(modification_time(copy / relative), modification_time(entry.path())) << relative;
        }
    }

    // Looks for the marker anywhere in a name, at every depth below the folder. It is run on merge
    // targets, where existing files are replaced and a temporary entry could be left beside them.
    static void expect_no_staging_left(const fs::path& folder) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".quarn-copy"), std::string::npos) << entry.path();
        }
    }
};

TEST_F(TreeCopyTest, CopiesEveryFileAndFolderWithItsModificationTime) {
    make_world();
    copy_tree(world(), snapshot(), CopyInto::new_folder);

    EXPECT_EQ(read_file(snapshot() / "levelname.txt"), "My World");
    EXPECT_EQ(read_file(snapshot() / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
    // The empty file and the empty folder have no contents to carry over, so a copy driven by data
    // alone would lose them.
    EXPECT_EQ(fs::file_size(snapshot() / "db" / "LOCK"), 0u);
    EXPECT_TRUE(fs::is_directory(snapshot() / "empty"));
    expect_same_times(snapshot());
}

TEST_F(TreeCopyTest, ManySmallFilesInNestedFoldersAllArriveWithTheirTimes) {
    // Enough files that the copy spreads them over several threads.
    std::int64_t t = 16'000'000'000'000'001;
    // Makes 8 x 5 x 40 = 1600 files. Folders are stamped from the inside out: a part after its
    // files, a pack after its parts and the world after its packs, because each creation changes
    // the time of the folder around it.
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 5; ++b) {
            fs::path folder = world() / ("pack" + std::to_string(a)) / ("part" + std::to_string(b));
            for (int c = 0; c < 40; ++c) {
                fs::path file = folder / ("entry" + std::to_string(c) + ".json");
                // No two files share both length and letter, so contents that end up under the
                // wrong name are noticed. Entry 10 of part 0 and entry 0 of part 1 in pack 0 are
                // both 110 bytes long, but hold 'k' and 'a'. The longest file is 100 + 7000 + 40 +
                // 39 = 7179 bytes.
                write_file(file,
                           std::string(static_cast<std::size_t>(100 + a * 1000 + b * 10 + c), char('a' + c % 26)));
                test::set_modification_time(file, at(t += 77'777));
            }
            test::set_modification_time(folder, at(t += 13));
        }
        test::set_modification_time(world() / ("pack" + std::to_string(a)), at(t += 17));
    }
    test::set_modification_time(world(), at(t += 19));

    copy_tree(world(), snapshot(), CopyInto::new_folder);

    // Counting the files shows that the loop compared the whole set; over an empty world its
    // checks would pass without testing anything.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(world())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        fs::path copy = snapshot() / entry.path().lexically_relative(world());
        // An ASSERT stops at the first difference instead of reporting up to 1600 of them.
        ASSERT_EQ(read_file(copy), read_file(entry.path())) << copy;
    }
    EXPECT_EQ(files, 8u * 5u * 40u);
    expect_same_times(snapshot());
}

// The target exists first as a folder and then as a plain file. Both must be refused with their
// contents unchanged, and the missing level.dat shows that nothing was copied before the refusal.
TEST_F(TreeCopyTest, NewFolderModeRefusesAnExistingTargetAndLeavesItAlone) {
    make_world();
    write_file(snapshot() / "mine.txt", "keep");
    EXPECT_THROW(copy_tree(world(), snapshot(), CopyInto::new_folder), fs::filesystem_error);
    EXPECT_EQ(read_file(snapshot() / "mine.txt"), "keep");
    EXPECT_FALSE(fs::exists(snapshot() / "level.dat"));

    // The folder has to go before a file can take the same path.
    fs::remove_all(snapshot());
    write_file(snapshot(), "a file");
    EXPECT_THROW(copy_tree(world(), snapshot(), CopyInto::new_folder), fs::filesystem_error);
    EXPECT_EQ(read_file(snapshot()), "a file");
    // Nor is a file merged into.
    EXPECT_THROW(copy_tree(world(), snapshot(), CopyInto::existing_folder), fs::filesystem_error);
    EXPECT_EQ(read_file(snapshot()), "a file");
}

// Covers a source that does not exist and one that is a file rather than a folder. The target's
// parent "deep" is missing too, so its absence afterwards shows that the source is checked before
// any folder is made. It also leaves the same starting point for the next call.
TEST_F(TreeCopyTest, AMissingSourceFailsAndCreatesNothing) {
    write_file(root() / "plain", "x");
    for (CopyInto mode : {CopyInto::new_folder, CopyInto::existing_folder}) {
        EXPECT_THROW(copy_tree(root() / "nothing", root() / "deep" / "snap", mode), fs::filesystem_error);
        EXPECT_THROW(copy_tree(root() / "plain", root() / "deep" / "snap", mode), fs::filesystem_error);
        EXPECT_FALSE(fs::exists(root() / "deep"));
    }
}

// The target holds one file that the world also has and two that it lacks. The shared one must
// take the world's contents, and the other two must survive, including the one inside the shared
// folder db.
TEST_F(TreeCopyTest, ExistingFolderModeMergesAndReplacesFiles) {
    make_world();
    fs::path live = root() / "live";
    write_file(live / "level.dat", "old contents that are longer than the new ones........");
    write_file(live / "db" / "000003.ldb", "stays");
    write_file(live / "only_here.txt", "stays too");

    copy_tree(world(), live, CopyInto::existing_folder);

    EXPECT_EQ(read_file(live / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(live / "db" / "000005.ldb"), std::string(300'000, 'x'));
    EXPECT_EQ(read_file(live / "db" / "000003.ldb"), "stays");
    EXPECT_EQ(read_file(live / "only_here.txt"), "stays too");
    // The merge adds files to live and to db, which changes the times of both folders. They can
    // match the world only if they are set after the contents are in place.
    EXPECT_EQ(modification_time(live), modification_time(world()));
    EXPECT_EQ(modification_time(live / "db"), modification_time(world() / "db"));
    EXPECT_EQ(modification_time(live / "level.dat"), modification_time(world() / "level.dat"));
    expect_no_staging_left(live);

    // The target may also be missing altogether.
    copy_tree(world(), root() / "fresh" / "world", CopyInto::existing_folder);
    EXPECT_EQ(read_file(root() / "fresh" / "world" / "level.dat"), std::string(5000, '\x07'));
}

// Here the target's files and folders are read-only before the merge, and one source file is
// read-only as well. The merge has to get past the target's modes and still end with those of the
// source.
TEST_F(TreeCopyTest, MergedFoldersAndReplacedFilesEndWithTheSourcesPermissions) {
    make_world();
    write_file(world() / "frozen.txt", "read-only in the world");
    // The remove option clears just the named bits and keeps the read bits as they were.
    fs::permissions(world() / "frozen.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::path live = root() / "live";
    write_file(live / "level.dat", "read-only in the target");
    write_file(live / "db" / "000005.ldb", "read-only too");
    constexpr fs::perms no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // With db and the top folder read-only too, an ordinary user on POSIX can neither create nor
    // rename entries in them until the merge changes their modes.
    for (const char* entry : {"level.dat", "db/000005.ldb", "db", ""}) {
        fs::permissions(live / entry, no_write, fs::perm_options::remove);
    }

    copy_tree(world(), live, CopyInto::existing_folder);

    // Expected modes come from the world, so db and level.dat must be writable again while
    // frozen.txt must not be.
    for (const char* entry : {"level.dat", "db/000005.ldb", "frozen.txt", "db", ""}) {
        EXPECT_EQ(fs::status(live / entry).permissions(), fs::status(world() / entry).permissions()) << entry;
    }
    EXPECT_EQ(read_file(live / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(live / "db" / "000005.ldb"), std::string(300'000, 'x'));
    EXPECT_EQ(read_file(live / "frozen.txt"), "read-only in the world");
    expect_no_staging_left(live);
    // A second merge replaces the read-only file that the first one made.
    write_file(world() / "level.dat", "newer");
    fs::permissions(world() / "level.dat", no_write, fs::perm_options::remove);
    // The target's frozen.txt is read-only since the first merge and is met again here, while
    // level.dat now becomes read-only through its source.
    copy_tree(world(), live, CopyInto::existing_folder);
    EXPECT_EQ(read_file(live / "level.dat"), "newer");
}

// The target has links in two places where the world has real entries: one where it has a file,
// one where it has the folder db. Both lead outside the target, and what lies there must stay as
// it is.
TEST_F(TreeCopyTest, AMergeNeverWritesThroughALinkInTheTarget) {
    make_world();
    fs::path live = root() / "live";
    write_file(live / "level.dat", "old");
    write_file(root() / "outside.txt", "must not change");
    write_file(root() / "outside" / "keep.txt", "must stay alone");
    test::TestLink file_link(live / "levelname.txt", root() / "outside.txt");
    test::TestLink folder_link(live / "db", root() / "outside");
    if (!file_link.made() || !folder_link.made()) GTEST_SKIP() << "this system makes no links for us";

    // A link where the source has a folder is not merged into: that folder fails, the rest arrives.
    try {
        copy_tree(world(), live, CopyInto::existing_folder);
        // FAIL returns from the test, so the checks below run only after the expected error.
        FAIL() << "the copy went into the linked folder";
    } catch (const fs::filesystem_error& failure) {
        EXPECT_EQ(failure.path1(), live / "db");
    }
    // A link where the source has a file is replaced by the file itself.
    EXPECT_FALSE(fs::is_symlink(live / "levelname.txt"));
    // This and the check of outside.txt belong together: writing through the link would also make
    // this text readable here, but would change the outside file.
    EXPECT_EQ(read_file(live / "levelname.txt"), "My World");
    EXPECT_EQ(read_file(live / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(root() / "outside.txt"), "must not change");
    // A merge through the folder link would have put 000005.ldb and LOCK beside keep.txt.
    EXPECT_EQ(test::listing(root() / "outside"), std::vector<std::string>{"keep.txt"});
    expect_no_staging_left(live);
}

TEST_F(TreeCopyTest, ALinkInTheSourceIsNeverFollowed) {
    make_world();
    write_file(root() / "outside" / "big.bin", std::string(1000, 'o'));
    // One link is relative and stays within the world, the other leads out of it. Both are made
    // after the stamping and so change the world's own time, which the last check reads afresh.
    test::TestLink inside(world() / "db_link", "db");
    test::TestLink outside(world() / "elsewhere", root() / "outside");
    if (!inside.made() || !outside.made()) GTEST_SKIP() << "this system makes no links for us";

    // Copied as links where the system can read and make them; where not, those entries fail the
    // copy as an unreadable file does. Never is what lies behind them copied.
    bool copied = true;
    try {
        copy_tree(world(), snapshot(), CopyInto::new_folder);
    } catch (const fs::filesystem_error& failure) {
        copied = false;
        // Both links may fail but one error is thrown, so either path is accepted.
        EXPECT_TRUE(failure.path1() == world() / "db_link" || failure.path1() == world() / "elsewhere")
            << failure.what();
    }
    for (const char* link : {"db_link", "elsewhere"}) {
        fs::file_status status = fs::symlink_status(snapshot() / link);
        // symlink_status reports a link as a link and a missing entry as not found. Neither is a
        // directory, so this holds whether or not the links could be copied; a followed link would
        // show up as a real folder.
        EXPECT_FALSE(fs::is_directory(status)) << link;
        if (copied) {
            EXPECT_TRUE(fs::is_symlink(status)) << link;
        }
    }
    if (copied) {
        EXPECT_EQ(fs::read_symlink(snapshot() / "db_link"), "db");
    }
    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
    // The folder's time is expected even when the links failed, so an entry's error must not keep
    // the folder from being finished.
    EXPECT_EQ(modification_time(snapshot()), modification_time(world()));
}

// One file in db refuses to open. The error must name it and carry a system code, but it must come
// after the remaining entries have been copied.
TEST_F(TreeCopyTest, AFileThatCannotBeOpenedFailsTheCopyOnlyAtTheEnd) {
    make_world();
    test::HeldFile held(world() / "db" / "000005.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to refuse opening a file here";

    try {
        copy_tree(world(), snapshot(), CopyInto::new_folder);
        FAIL() << "the copy succeeded";
    } catch (const fs::filesystem_error& failure) {
        EXPECT_EQ(failure.path1(), world() / "db" / "000005.ldb");
        EXPECT_TRUE(failure.code()) << failure.what();
    }
    // Everything else went on and arrived, with its times.
    EXPECT_EQ(read_file(snapshot() / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(snapshot() / "levelname.txt"), "My World");
    // LOCK lies in the same folder as the refused file, so the failure must not end the work on
    // that folder.
    EXPECT_TRUE(fs::exists(snapshot() / "db" / "LOCK"));
    EXPECT_FALSE(fs::exists(snapshot() / "db" / "000005.ldb"));
    EXPECT_EQ(modification_time(snapshot()), modification_time(world()));
    EXPECT_EQ(modification_time(snapshot() / "db"), modification_time(world() / "db"));

    held.release();
    // new_folder mode refuses an existing target, so the partial copy has to go before the second
    // try. That try succeeds with nothing changed but the released file.
    fs::remove_all(snapshot());
    copy_tree(world(), snapshot(), CopyInto::new_folder);
    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
}

}  // namespace
}  // namespace quarn
