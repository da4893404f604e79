// A copy that shares unchanged files with an earlier copy, and one that notices a source changing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/file_ops.h"
#include "trees/tree_copy.h"
#include "trees/tree_copy_fixture.h"
#include "support/environment.h"
#include "support/file_identity.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::file_identity;
using test::read_file;
using test::write_file;
using Moment = std::chrono::sys_time<std::chrono::nanoseconds>;

// Steps of 100 ns, the finest that both file systems keep.
Moment at(std::int64_t ticks) { return Moment(std::chrono::nanoseconds(ticks * 100)); }

class SharedCopyTest : public test::TreeCopyFixture {
protected:
    fs::path earlier() const { return root() / "backups" / "earlier"; }

    // A world with its own times, copied once as the earlier snapshot.
    void make_world_and_earlier_copy() {
        write_world_files();
        std::int64_t t = 17'044'623'021'234'567;
        for (const char* file : {"levelname.txt", "level.dat", "db/000005.ldb", "db/LOCK"}) {
            test::set_modification_time(world() / file, at(t += 10'000'007));
        }
        copy_tree(world(), earlier(), CopyInto::new_folder);
    }

    // The test file systems here have no clones, so a shared file is a hard link: the same file.
    bool shared(const std::string& relative) const {
        return file_identity(snapshot() / relative) == file_identity(earlier() / relative);
    }
};

TEST_F(SharedCopyTest, SharesEachFileUnchangedSinceTheEarlierCopyAndCopiesTheRest) {
    make_world_and_earlier_copy();
    Moment level_time = modification_time(world() / "level.dat");
    // Same size, a time 100 ns later: changed.
    write_file(world() / "level.dat", std::string(5000, '\x08'));
    test::set_modification_time(world() / "level.dat", level_time + std::chrono::nanoseconds(100));
    // Same time, another size: changed.
    Moment name_time = modification_time(world() / "levelname.txt");
    write_file(world() / "levelname.txt", "My World, renamed");
    test::set_modification_time(world() / "levelname.txt", name_time);
    // Unchanged in the world, but the earlier copy no longer has the time it had.
    test::set_modification_time(earlier() / "db" / "LOCK", at(1));
    // New since the earlier copy.
    write_file(world() / "db" / "000007.ldb", "new table");

    copy_tree(plan_tree(world(), earlier()), snapshot(), CopyInto::new_folder);

    EXPECT_TRUE(shared("db/000005.ldb"));
    for (const char* relative : {"level.dat", "levelname.txt", "db/LOCK"}) EXPECT_FALSE(shared(relative)) << relative;
    for (const char* relative : {"level.dat", "levelname.txt", "db/LOCK", "db/000005.ldb", "db/000007.ldb"}) {
        EXPECT_EQ(read_file(snapshot() / relative), read_file(world() / relative)) << relative;
        EXPECT_EQ(modification_time(snapshot() / relative), modification_time(world() / relative)) << relative;
    }
    EXPECT_EQ(plan_tree(world(), earlier()).bytes_to_write, 5000u + 17u + 0u + 9u);
    EXPECT_EQ(plan_tree(world(), {}).bytes_to_write, 5000u + 17u + 0u + 9u + 300'000u);
}

TEST_F(SharedCopyTest, RenamingOrRemovingTheEarlierCopyLeavesTheNewOneWhole) {
    make_world_and_earlier_copy();
    copy_tree(plan_tree(world(), earlier()), snapshot(), CopyInto::new_folder);
    ASSERT_TRUE(shared("db/000005.ldb"));

    fs::path renamed = root() / "backups" / "renamed";
    fs::rename(earlier(), renamed);
    EXPECT_EQ(file_identity(renamed / "db" / "000005.ldb"), file_identity(snapshot() / "db" / "000005.ldb"));
    fs::remove_all(renamed);

    EXPECT_EQ(read_file(snapshot() / "db" / "000005.ldb"), std::string(300'000, 'x'));
    EXPECT_EQ(read_file(snapshot() / "level.dat"), std::string(5000, '\x07'));
}

TEST_F(SharedCopyTest, AFileRewrittenWhileItIsCopiedFailsTheCopyWhenSourcesAreChecked) {
    make_world_and_earlier_copy();
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "not checked");
        fs::remove_all(snapshot());
        bool rewritten = false;
        CopyOptions options;
        options.check_sources = checked;
        options.after_file = [&](const fs::path& source) {
            if (source.filename() != "level.dat" || rewritten) return;
            rewritten = true;
            // Only the time where the copy's handle keeps others from writing (Windows).
            try {
                write_file(world() / "level.dat", "saved meanwhile");
            } catch (const std::exception&) {}
            test::set_modification_time(world() / "level.dat", at(20'000'000'000'000'000));
        };
        if (!checked) {
            copy_tree(world(), snapshot(), CopyInto::new_folder, options);
            continue;
        }
        try {
            copy_tree(world(), snapshot(), CopyInto::new_folder, options);
            ADD_FAILURE() << "the copy did not notice";
        } catch (const fs::filesystem_error& failure) {
            EXPECT_EQ(failure.code(), source_changed());
            EXPECT_EQ(failure.path1().filename(), "level.dat");
        }
        EXPECT_FALSE(fs::exists(snapshot() / "level.dat"));
    }
}

}  // namespace
}  // namespace quarn
