/*
 * Builds a world whose entries carry different nanosecond times, copies it into a new folder and
 * compares the copy with the source. Times are read and set on the entry itself, never on what a
 * symbolic link points to, so links can be checked like files. A test calls make_world first, may
 * then change modes or add entries, copies, and compares last, because the expected times are read
 * from the source at that moment.
 */
#include "trees/tree_copy.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "trees/tree_copy_fixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What only POSIX has: links copied as links, nanosecond times, permission bits and FIFOs. The
// behaviour both OSes share is in tree_copy_test.cpp.

std::int64_t mtime_ns(const fs::path& path) {
    // lstat describes the link itself. With stat, "dangling" would throw and "db_link" would
    // report the time of db.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Sets access and modification time to the same moment, given in nanoseconds since 1970. For
// example, 1'704'462'303'123'456'796 splits into 1'704'462'303 s and 123'456'796 ns.
void set_mtime(const fs::path& path, std::int64_t ns) {
    struct timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    // Without AT_SYMLINK_NOFOLLOW the call would stamp db through "db_link" and fail on
    // "dangling".
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set time of " + path.string());
    }
}

class TreeCopyLinuxTest : public test::TreeCopyFixture {
protected:
    // A small world with distinct nanosecond times on every entry; folders are stamped last.
    void make_world() {
        write_world_files();
        fs::create_directory_symlink("db", world() / "db_link");
        fs::create_symlink("does-not-exist", world() / "dangling");
        std::int64_t t = 1'704'462'302'123'456'789;
        // A step of one second and 7 ns changes both parts of the time, so a copy that drops the
        // nanoseconds cannot match.
        for (const char* file : {"levelname.txt", "level.dat", "db/000005.ldb", "db/LOCK", "db_link", "dangling"}) {
            set_mtime(world() / file, t += 1'000'000'007);
        }
        // Creating entries changes a folder's own time, so this waits until everything exists. The
        // empty name stands for the world folder itself.
        for (const char* folder : {"db", "empty", ""}) set_mtime(world() / folder, t += 999'999'937);
    }

    void expect_same_times(const fs::path& copy) {
        EXPECT_EQ(mtime_ns(copy), mtime_ns(world())) << "top folder";
        for (const auto& entry : fs::recursive_directory_iterator(world())) {
            fs::path relative = entry.path().lexically_relative(world());
            // symlink_status lets a dangling link count as present. A failed ASSERT leaves this
            // helper, not the calling test.
            ASSERT_TRUE(fs::exists(fs::symlink_status(copy / relative))) << relative;
            EXPECT_EQ(mtime_ns(copy / relative), mtime_ns(entry.path())) << relative;
        }
    }
};

TEST_F(TreeCopyLinuxTest, CopiesEveryEntryWithItsModificationTimeToTheNanosecond) {
    make_world();
    copy_tree(world(), snapshot(), CopyInto::new_folder);

    EXPECT_EQ(read_file(snapshot() / "levelname.txt"), "My World");
    EXPECT_EQ(read_file(snapshot() / "level.dat"), std::string(5000, '\x07'));
    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
    EXPECT_EQ(fs::file_size(snapshot() / "db" / "LOCK"), 0u);
    EXPECT_TRUE(fs::is_directory(snapshot() / "empty"));
    // Links stay links, pointing where they pointed; nothing behind them is copied.
    EXPECT_TRUE(fs::is_symlink(snapshot() / "db_link"));
    EXPECT_EQ(fs::read_symlink(snapshot() / "db_link"), "db");
    EXPECT_TRUE(fs::is_symlink(snapshot() / "dangling"));
    EXPECT_EQ(fs::read_symlink(snapshot() / "dangling"), "does-not-exist");
    expect_same_times(snapshot());
}

TEST_F(TreeCopyLinuxTest, KeepsPermissionsAndRecreatesFifosWithoutOpeningThem) {
    make_world();
    fs::permissions(world() / "level.dat", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(world() / "empty", fs::perms::owner_read | fs::perms::owner_exec);
    // Opening a FIFO to read normally blocks until a writer comes. None does here, so a copy that
    // opened the pipe would hang.
    ASSERT_EQ(::mkfifo((world() / "pipe").c_str(), 0600), 0);

    copy_tree(world(), snapshot(), CopyInto::new_folder);

    EXPECT_EQ(fs::status(snapshot() / "level.dat").permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(fs::status(snapshot() / "empty").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(snapshot() / "pipe")));
}

}  // namespace
}  // namespace quarn
