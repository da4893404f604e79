/*
 * Runs copy_tree on real files in a sandbox and compares the result with the source: contents,
 * link targets, permissions and modification times to the nanosecond. The fixture supplies a
 * source world and a target path that does not exist yet, and most tests build the world, copy it
 * and then inspect both sides. Source times are set by hand once the contents are written, because
 * later writes would change them. Both modes are covered, one demanding a new target and one
 * merging into an existing folder, as are refused targets, bad sources and a file that cannot be
 * opened.
 */
#include "snapshots/tree_copy.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/held_file.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Uses lstat, so a link reports its own time and a dangling one can be read too. Seconds and
// nanoseconds are joined into one 64-bit number, which lets a test compare times exactly with a
// single equality. A failure throws, so it cannot pass for a time.
std::int64_t mtime_ns(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

void set_mtime(const fs::path& path, std::int64_t ns) {
    // The first entry is the access time and the second the modification time; both get the same
    // value. The time must not be negative, as the remainder would then be a negative nanosecond
    // part, which the call does not accept.
    struct timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    // Without the no-follow flag, stamping db_link would change db instead, and stamping the
    // dangling link would fail.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set time of " + path.string());
    }
}

class TreeCopyTest : public test::SandboxTest {
protected:
    fs::path world() const { return root() / "world"; }
    // SetUp creates only the parent folder. This path itself must stay absent, since new_folder
    // mode refuses a target that exists.
    fs::path snapshot() const { return root() / "backups" / "snap"; }

    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(root() / "backups");
    }

    // A small world with distinct nanosecond times on every entry; folders are stamped last.
    void make_world() {
        write_file(world() / "levelname.txt", "My World");
        write_file(world() / "level.dat", std::string(5000, '\x07'));
        write_file(world() / "db" / "000005.ldb", std::string(300'000, 'x'));
        write_file(world() / "db" / "LOCK", "");
        fs::create_directories(world() / "empty");
        // The target is relative, so the link also resolves inside the copy, to the copy's own db.
        fs::create_directory_symlink("db", world() / "db_link");
        fs::create_symlink("does-not-exist", world() / "dangling");
        // Nanoseconds since 1970. Each step moves both the second and the last digits, so no two
        // entries share a time and a copy that rounds to seconds or microseconds is noticed. The
        // first file gets 1'704'462'303'123'456'796.
        std::int64_t t = 1'704'462'302'123'456'789;
        for (const char* file : {"levelname.txt", "level.dat", "db/000005.ldb", "db/LOCK", "db_link", "dangling"}) {
            set_mtime(world() / file, t += 1'000'000'007);
        }
        // Creating an entry changes the time of the folder it is in, so a folder stamped earlier
        // would lose its value.
        for (const char* folder : {"db", "empty", ""}) set_mtime(world() / folder, t += 999'999'937);
    }

    // The top folder is compared separately because the iterator does not return its own starting
    // point. The iterator does not enter linked folders by default, so db_link is compared as one
    // entry.
    void expect_same_times(const fs::path& copy) {
        EXPECT_EQ(mtime_ns(copy), mtime_ns(world())) << "top folder";
        for (const auto& entry : fs::recursive_directory_iterator(world())) {
            fs::path relative = entry.path().lexically_relative(world());
            // symlink_status looks at the link itself; a plain exists() would report the dangling
            // link as absent.
            ASSERT_TRUE(fs::exists(fs::symlink_status(copy / relative))) << relative;
            EXPECT_EQ(mtime_ns(copy / relative), mtime_ns(entry.path())) << relative;
        }
    }
};

TEST_F(TreeCopyTest, CopiesEveryEntryWithItsModificationTimeToTheNanosecond) {
    make_world();
    copy_tree(world(), snapshot(), CopyInto::new_folder);

    EXPECT_EQ(read_file(snapshot() / "levelname.txt"), "My World");
    EXPECT_EQ(read_file(snapshot() / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
    EXPECT_EQ(fs::file_size(snapshot() / "db" / "LOCK"), 0u);
    EXPECT_TRUE(fs::is_directory(snapshot() / "empty"));
    // Links stay links, pointing where they pointed; nothing behind them is copied.
    EXPECT_TRUE(fs::is_symlink(snapshot() / "db_link"));
    // The stored text is compared, so a target rewritten as an absolute path would fail here.
    EXPECT_EQ(fs::read_symlink(snapshot() / "db_link"), "db");
    EXPECT_TRUE(fs::is_symlink(snapshot() / "dangling"));
    EXPECT_EQ(fs::read_symlink(snapshot() / "dangling"), "does-not-exist");
    expect_same_times(snapshot());
}

TEST_F(TreeCopyTest, KeepsPermissionsAndRecreatesFifosWithoutOpeningThem) {
    make_world();
    fs::permissions(world() / "level.dat", fs::perms::owner_read | fs::perms::group_read);
    // A folder its owner cannot write to: the copy has to arrive with the same restriction.
    fs::permissions(world() / "empty", fs::perms::owner_read | fs::perms::owner_exec);
    // Opening a pipe for reading normally waits until someone opens it for writing, so a copy that
    // treated it as a file would hang here.
    ASSERT_EQ(::mkfifo((world() / "pipe").c_str(), 0600), 0);

    copy_tree(world(), snapshot(), CopyInto::new_folder);

    EXPECT_EQ(fs::status(snapshot() / "level.dat").permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(fs::status(snapshot() / "empty").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(snapshot() / "pipe")));
}

TEST_F(TreeCopyTest, ManySmallFilesInNestedFoldersAllArriveWithTheirTimes) {
    // Enough files that the copy spreads them over several threads.
    std::int64_t t = 1'600'000'000'000'000'001;
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 5; ++b) {
            fs::path folder = world() / ("pack" + std::to_string(a)) / ("part" + std::to_string(b));
            for (int c = 0; c < 40; ++c) {
                fs::path file = folder / ("entry" + std::to_string(c) + ".json");
                // Size and letter together make the content of each file unique, so a file that
                // arrives under another's name is noticed. For a=2, b=3, c=5 it is 2135 times the
                // letter f.
                write_file(file, std::string(static_cast<std::size_t>(100 + a * 1000 + b * 10 + c), char('a' + c % 26)));
                set_mtime(file, t += 7'777'777);
            }
            // Times are set from the inside out: a folder after its files, a pack after its parts
            // and the world last, since each new entry changes the time of its parent.
            set_mtime(folder, t += 13);
        }
        set_mtime(world() / ("pack" + std::to_string(a)), t += 17);
    }
    set_mtime(world(), t += 19);

    copy_tree(world(), snapshot(), CopyInto::new_folder);

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(world())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        fs::path copy = snapshot() / entry.path().lexically_relative(world());
        ASSERT_EQ(read_file(copy), read_file(entry.path())) << copy;
    }
    // Proves that the loop really compared all 1600 files; a walk that found nothing would
    // otherwise pass.
    EXPECT_EQ(files, 8u * 5u * 40u);
    expect_same_times(snapshot());
}

TEST_F(TreeCopyTest, NewFolderModeRefusesAnExistingTargetAndLeavesItAlone) {
    make_world();
    write_file(snapshot() / "mine.txt", "keep");
    EXPECT_THROW(copy_tree(world(), snapshot(), CopyInto::new_folder), fs::filesystem_error);
    EXPECT_EQ(read_file(snapshot() / "mine.txt"), "keep");
    // The refusal has to come before anything is copied, so none of the world may have been merged
    // in.
    EXPECT_FALSE(fs::exists(snapshot() / "level.dat"));

    // The same path becomes a plain file, to show that new_folder mode refuses whatever exists
    // there, not just folders.
    fs::remove_all(snapshot());
    write_file(snapshot(), "a file");
    EXPECT_THROW(copy_tree(world(), snapshot(), CopyInto::new_folder), fs::filesystem_error);
    EXPECT_EQ(read_file(snapshot()), "a file");
}

TEST_F(TreeCopyTest, AMissingSourceFailsAndCreatesNothing) {
    EXPECT_THROW(copy_tree(root() / "nothing", snapshot(), CopyInto::new_folder), fs::filesystem_error);
    // A source that exists but is not a folder has to fail in the same way as a missing one.
    write_file(root() / "plain", "x");
    EXPECT_THROW(copy_tree(root() / "plain", snapshot(), CopyInto::new_folder), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(TreeCopyTest, ExistingFolderModeMergesReplacesFilesAndNeverWritesThroughALink) {
    make_world();
    fs::path live = root() / "live";
    write_file(live / "level.dat", "old contents that are longer than the new ones........");
    write_file(live / "db" / "000003.ldb", "stays");
    write_file(live / "only_here.txt", "stays too");
    write_file(root() / "outside.txt", "must not change");
    // The link has the name of a file in the world and points outside the target. Writing through
    // it would overwrite outside.txt, so the copy has to replace the link itself.
    fs::create_symlink(root() / "outside.txt", live / "levelname.txt");

    copy_tree(world(), live, CopyInto::existing_folder);

    EXPECT_EQ(read_file(live / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(live / "db" / "000005.ldb"), std::string(300'000, 'x'));
    EXPECT_EQ(read_file(live / "db" / "000003.ldb"), "stays");
    EXPECT_EQ(read_file(live / "only_here.txt"), "stays too");
    EXPECT_FALSE(fs::is_symlink(live / "levelname.txt"));
    EXPECT_EQ(read_file(live / "levelname.txt"), "My World");
    EXPECT_EQ(read_file(root() / "outside.txt"), "must not change");
    // Merging still gives the folder the source's time, although it also holds entries the source
    // lacks.
    EXPECT_EQ(mtime_ns(live), mtime_ns(world()));
    EXPECT_EQ(mtime_ns(live / "level.dat"), mtime_ns(world() / "level.dat"));
    // No name with the ".quarn-copy" mark may be left in the top folder once the copy is done.
    for (const auto& entry : fs::directory_iterator(live)) {
        EXPECT_EQ(entry.path().filename().string().find(".quarn-copy"), std::string::npos) << entry.path();
    }

    // The target may also be missing altogether.
    copy_tree(world(), root() / "fresh" / "world", CopyInto::existing_folder);
    // Its parent "fresh" did not exist either, so both levels had to be created.
    EXPECT_EQ(read_file(root() / "fresh" / "world" / "level.dat"), std::string(5000, '\x07'));
}

TEST_F(TreeCopyTest, AFileThatCannotBeOpenedFailsTheCopyOnlyAtTheEnd) {
    make_world();
    test::HeldFile held(world() / "db" / "000005.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to refuse opening a file here";

    try {
        copy_tree(world(), snapshot(), CopyInto::new_folder);
        // FAIL returns from the test, so the checks below run only after the expected exception.
        FAIL() << "the copy succeeded";
    } catch (const fs::filesystem_error& failure) {
        // The error names the source file that could not be read, not its target.
        EXPECT_EQ(failure.path1(), world() / "db" / "000005.ldb");
        EXPECT_TRUE(failure.code() == std::errc::permission_denied ||
                    failure.code() == std::errc::operation_not_permitted)
            << failure.code().message();
    }
    // Everything else went on and arrived, with its times.
    EXPECT_EQ(read_file(snapshot() / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(snapshot() / "levelname.txt"), "My World");
    EXPECT_TRUE(fs::exists(snapshot() / "db" / "LOCK"));
    // The failed file leaves nothing under its name, while LOCK beside it arrived.
    EXPECT_FALSE(fs::exists(snapshot() / "db" / "000005.ldb"));
    // Folder times are set even though the copy ends in an exception.
    EXPECT_EQ(mtime_ns(snapshot()), mtime_ns(world()));
    EXPECT_EQ(mtime_ns(snapshot() / "db"), mtime_ns(world() / "db"));

    // The same copy succeeds once the file is released, so the hold was the cause. The partial
    // snapshot must go first, or new_folder mode would refuse the target.
    held.release();
    fs::remove_all(snapshot());
    copy_tree(world(), snapshot(), CopyInto::new_folder);
    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
}

}  // namespace
}  // namespace quarn
