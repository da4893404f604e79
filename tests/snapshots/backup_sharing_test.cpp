// Backups that share unchanged files with the world's previous snapshot, notice the world changing
// while they copy, check each copy, and refuse when the disk is too full.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_ops.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "snapshots/backup_job.h"
#include "snapshots/catalogue.h"
#include "formats/content_hash.h"
#include "snapshots/file_hashes.h"
#include "snapshots/snapshot_store.h"
#include "snapshots/snapshot_names.h"
#include "trees/staging.h"
#include "support/environment.h"
#include "support/file_identity.h"
#include "support/api_fixture.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::call_event;
using test::PageEvent;
using test::read_file;
using test::status_event;
using test::write_file;

class BackupSharingTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        test::write_world_files(world(), "Farm");
        publish_world("Farm", world());
    }

    fs::path world() const { return root() / "worlds" / "farm"; }

    // One backup a minute later than the last; the path of the snapshot it made.
    fs::path backup() {
        clock_->advance(60);
        ApiTest::backup("Farm");
        return backup_root() / path_from_utf8(snapshot_folder_name("Farm", clock_->now()));
    }
    std::string last_line() const {
        auto events = window_->events();
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == PageEvent::Kind::status) return it->text;
        }
        return {};
    }
    Json archive(const std::string& name) {
        for (const auto& entry : api().get_archives_data()) {
            if (entry.at("name") == name) return entry;
        }
        return Json();
    }
};

TEST_F(BackupSharingTest, ASecondBackupSharesEveryUnchangedFileAndEachSnapshotStaysWholeAlone) {
    fs::path first = backup();
    fs::path second = backup();
    ASSERT_EQ(last_line(), test::BACKUP_SAVED.text);
    for (const auto& entry : fs::recursive_directory_iterator(world())) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = entry.path().lexically_relative(world());
        EXPECT_EQ(test::file_identity(first / relative), test::file_identity(second / relative)) << relative;
    }
    // Every file is shared: neither holds anything of its own, and both take the room of one.
    std::string one_size = archive(utf8_of(first.filename())).at("size");
    for (const fs::path& snapshot : {first, second}) {
        Json entry = archive(utf8_of(snapshot.filename()));
        EXPECT_EQ(entry.at("size"), one_size);
        EXPECT_EQ(entry.at("own_size"), "0.0 MB");
        EXPECT_EQ(entry.at("check"), "");
    }
    EXPECT_EQ(api().get_disk_use(), (Json{{"size", one_size}, {"snapshots", 2}}));

    // A new level.dat and a new table: only they are copied.
    write_file(world() / "level.dat", test::level_dat_bytes("Farm, later"));
    write_file(world() / "db" / "000009.ldb", "new table");
    fs::path third = backup();
    EXPECT_NE(test::file_identity(third / "level.dat"), test::file_identity(second / "level.dat"));
    EXPECT_EQ(test::file_identity(third / "db" / "000005.ldb"), test::file_identity(second / "db" / "000005.ldb"));

    // A rename keeps the links; removing snapshots leaves the others whole.
    test::Tree expected = test::tree_of(second);
    ASSERT_TRUE(api().rename_archive(utf8_of(second.filename()), "Renamed"));
    fs::path renamed = backup_root() / path_from_utf8("Renamed" + utf8_of(second.filename()).substr(4));
    EXPECT_EQ(test::file_identity(renamed / "db" / "000005.ldb"), test::file_identity(third / "db" / "000005.ldb"));
    remove_tree(first);
    remove_tree(third);
    EXPECT_EQ(test::tree_of(renamed), expected);
}

TEST_F(BackupSharingTest, ABackupListsEachFolderOfTheWorldOnceAndOfTheEarlierSnapshotOnce) {
    // A world of 1,000 files in 21 folders.
    std::size_t folders = 1;
    for (const auto& entry : fs::recursive_directory_iterator(world())) folders += entry.is_directory() ? 1 : 0;
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 50; ++file) {
            write_file(world() / "db" / ("part" + std::to_string(folder)) / (std::to_string(file) + ".ldb"),
                       std::string(static_cast<std::size_t>(file), 'x'));
        }
    }
    folders += 20;
    std::uint64_t listed = folders_listed();
    fs::path first = backup();
    ASSERT_EQ(last_line(), test::BACKUP_SAVED.text);
    EXPECT_LE(folders_listed() - listed, folders);

    listed = folders_listed();
    fs::path second = backup();
    ASSERT_EQ(last_line(), test::BACKUP_SAVED.text);
    EXPECT_LE(folders_listed() - listed, 2 * folders);
    EXPECT_EQ(test::file_identity(first / "db" / "part7" / "9.ldb"),
              test::file_identity(second / "db" / "part7" / "9.ldb"));
    // What the catalogue counts of it is what is there.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(second))
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    EXPECT_EQ(archive(utf8_of(second.filename())).at("size"), size_text(bytes));
}

TEST_F(BackupSharingTest, AWorldFileLinkedElsewhereIsCopiedAndOnlyTheEarlierSnapshotsOwnCopyIsShared) {
    fs::path first = backup();
    const fs::path table = world() / "db" / "000005.ldb";
    const fs::path level = world() / "level.dat";
    // The table becomes a hard link of a file outside the world, with the very bytes, time and
    // permissions the earlier snapshot's copy was made from.
    const fs::path outside = root() / "elsewhere" / "000005.ldb";
    fs::create_directories(outside.parent_path());
    fs::copy_file(table, outside);
    test::set_modification_time(outside, modification_time(table));
    fs::remove(table);
    fs::create_hard_link(outside, table);
    // level.dat becomes a hard link of the earlier snapshot's own copy: the same file already.
    fs::permissions(first / "level.dat", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(level);
    fs::create_hard_link(first / "level.dat", level);
    fs::permissions(first / "level.dat", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    fs::path second = backup();
    ASSERT_EQ(last_line(), test::BACKUP_SAVED.text);
    EXPECT_NE(test::file_identity(second / "db" / "000005.ldb"), test::file_identity(first / "db" / "000005.ldb"));
    EXPECT_NE(test::file_identity(second / "db" / "000005.ldb"), test::file_identity(outside));
    EXPECT_EQ(read_file(second / "db" / "000005.ldb"), read_file(outside));
    EXPECT_EQ(test::file_identity(second / "level.dat"), test::file_identity(first / "level.dat"));
}

// No write bit for anyone (on Windows the read-only attribute).
bool read_only(const fs::path& file) {
    return (fs::status(file).permissions() &
            (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none;
}

TEST_F(BackupSharingTest, SnapshotFilesAreReadOnlyAndWhatIsRestoredOrRemovedStaysAsItShould) {
    fs::path first = backup();
    write_file(world() / "db" / "000009.ldb", "new table");
    fs::path second = backup();
    for (const fs::path& snapshot : {first, second}) {
        for (const auto& entry : fs::recursive_directory_iterator(snapshot)) {
            if (entry.is_regular_file()) {
                EXPECT_TRUE(read_only(entry.path())) << entry.path();
            }
        }
    }
    if (test::permissions_bind_us()) {
        // An editor that writes in place is refused, and no snapshot changes.
        std::ofstream in_place(second / "level.dat", std::ios::binary | std::ios::in | std::ios::out);
        EXPECT_FALSE(in_place.is_open());
    }

    // A restore puts writable files in the world.
    api().trigger_restore(utf8_of(second.filename()));
    api().wait_for_jobs();
    ASSERT_EQ(test::tree_of(world()), test::tree_of(second));
    for (const auto& entry : fs::recursive_directory_iterator(world())) {
        if (entry.is_regular_file()) {
            EXPECT_FALSE(read_only(entry.path())) << entry.path();
        }
    }
    write_file(world() / "level.dat", test::level_dat_bytes("Farm, played"));

    // Removing the newer snapshot leaves the files it shared with the older one read-only there.
    test::Tree kept = test::tree_of(first);
    remove_tree(second);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(test::tree_of(first), kept);
    for (const auto& entry : fs::recursive_directory_iterator(first)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(read_only(entry.path())) << entry.path();
        }
    }
}

TEST_F(BackupSharingTest, AFileRewrittenDuringTheCopyMakesTheAttemptRetryAndTheKeptCopyIsConsistent) {
    fs::path snapshot = backup_root() / "Farm_2024_01_05_134502";
    int rewrites = 0;
    CopyOptions options;
    const fs::path table = world() / "db" / "000005.ldb";
    options.after_file = [&](const fs::path& source) {
        // The game saves once, while the first attempt copies the table. On Windows the copy's
        // handle keeps others from writing the file, so only its time changes there.
        if (source.filename() != "000005.ldb" || rewrites++ > 0) return;
        try {
            write_file(table, std::string(fs::file_size(table), 'u'));  // the size the manifest says
        } catch (const std::exception&) {}
        test::set_modification_time(table, modification_time(table) + std::chrono::seconds(5));
    };
    TreePlan plan = plan_tree(world(), {}, FileAccess::read_only);
    WorldCheck check = copy_with_attempts(plan, snapshot, {}, *clock_, {}, options);

    EXPECT_TRUE(check.whole) << check.reason;
    EXPECT_EQ(clock_->sleeps(), std::vector<double>{3});
    EXPECT_EQ(test::tree_of(snapshot), test::tree_of(world()));
    EXPECT_EQ(modification_time(snapshot / "db" / "000005.ldb"), modification_time(table));
}

TEST_F(BackupSharingTest, ACopyThatFailsTheCheckWhileTheWorldPassesItIsRetried) {
    fs::path snapshot = backup_root() / "Farm_2024_01_05_134502";
    int attempts_cut = 0;
    CopyOptions options;
    options.after_file = [&](const fs::path& source) {
        // The first attempt's copy of a listed table comes out short.
        if (source.filename() != "000005.ldb" || attempts_cut++ > 0) return;
        fs::resize_file(staging_folder(snapshot) / snapshot.filename() / "db" / "000005.ldb", 10);
    };
    std::vector<WorldCheck> noted;
    TreePlan plan = plan_tree(world(), {}, FileAccess::read_only);
    WorldCheck check = copy_with_attempts(
        plan, snapshot, [&](const WorldCheck& kept) { noted.push_back(kept); }, *clock_, {}, options);

    EXPECT_TRUE(check.whole) << check.reason;
    EXPECT_EQ(clock_->sleeps(), std::vector<double>{3});
    EXPECT_EQ(test::tree_of(snapshot), test::tree_of(world()));
    ASSERT_EQ(noted.size(), 1u) << "only the kept copy's check is noted";
    EXPECT_TRUE(noted.front().whole);
}

TEST_F(BackupSharingTest, AWorldThatFailsTheCheckItselfIsKeptAndMarkedAndTheMarkFollowsARename) {
    write_file(world() / "level.dat", "cut");
    fs::path broken = backup();
    ASSERT_EQ(last_line(), test::BACKUP_SAVED.text);
    std::string reason = archive(utf8_of(broken.filename())).at("check");
    EXPECT_NE(reason.find("level.dat"), std::string::npos) << reason;
    EXPECT_TRUE(clock_->sleeps().empty());  // nothing to wait for: the world itself is so
    // Nothing beside the snapshot in the backup root but the store of what is known of it.
    EXPECT_EQ(test::backup_listing(backup_root()), std::vector<std::string>{utf8_of(broken.filename())});

    ASSERT_TRUE(api().rename_archive(utf8_of(broken.filename()), "Broken"));
    std::string renamed = "Broken" + utf8_of(broken.filename()).substr(4);
    EXPECT_EQ(archive(renamed).at("check"), reason);

    write_file(world() / "level.dat", test::level_dat_bytes("Farm"));
    fs::path whole = backup();
    EXPECT_EQ(archive(utf8_of(whole.filename())).at("check"), "");
    EXPECT_EQ(archive(renamed).at("check"), reason);
}

TEST_F(BackupSharingTest, ABackupThatWouldNotFitRefusesBeforeWritingAndCountsWhatSharingSaves) {
    std::uintmax_t free_bytes = 100;  // the world holds a few hundred bytes
    services_.free_space = [&](const fs::path&) { return free_bytes; };
    fs::path refused = backup();

    EXPECT_TRUE(last_line().starts_with("Error: Not enough disk space: needs ")) << last_line();
    EXPECT_TRUE(!fs::exists(backup_root()) || test::backup_listing(backup_root()).empty());
    EXPECT_EQ(api().load_config().value("analytics_saves", 0), 0);
    EXPECT_FALSE(fs::exists(refused));

    free_bytes = 1'000'000;
    ASSERT_NE(backup(), refused);
    ASSERT_EQ(last_line(), test::BACKUP_SAVED.text);
    // The world unchanged, the next snapshot writes nothing new: only room for its folders needed.
    std::uintmax_t folders = 1;
    for (const auto& entry : fs::recursive_directory_iterator(world())) folders += entry.is_directory() ? 1 : 0;
    free_bytes = folders * allocation_unit(backup_root());
    backup();
    EXPECT_EQ(last_line(), test::BACKUP_SAVED.text);
}

// The hashes recorded of a snapshot, as its facts in the store name them.
FileHashes recorded_hashes(const fs::path& backup_root, const fs::path& snapshot) {
    SnapshotStore store = read_store(StorePlace{backup_root, {}});
    std::string name = hashes_file_of(store.facts_of(utf8_of(snapshot.filename())));
    EXPECT_FALSE(name.empty()) << snapshot;
    return read_hashes(backup_root, name).value_or(FileHashes{});
}

TEST_F(BackupSharingTest, EveryFileIsHashedWhenTheSnapshotIsMadeAndAChangeThroughALinkIsFoundInEverySnapshotSharingIt) {
    fs::path first = backup();
    fs::path second = backup();
    const fs::path root_of = first.parent_path();
    const FileHashes hashes = recorded_hashes(root_of, first);
    EXPECT_EQ(hashes.size(), 7u);  // level.dat, levelname.txt, CURRENT, the manifest, two tables and the log
    EXPECT_EQ(hashes.at("db/000005.ldb").hash, content_hash(test::read_file(world() / "db" / "000005.ldb")));
    // The second shares the first's files and their hashes, and no hashes folder is listed as a snapshot.
    EXPECT_EQ(recorded_hashes(root_of, second), hashes);
    EXPECT_EQ(list_archives(root_of).size(), 2u);
    EXPECT_EQ(first_changed_file(first, hashes), "");

    // Someone opens the first snapshot as a world: the table changes in place, its time put back.
    const fs::path table = first / "db" / "000005.ldb";
    if (test::file_identity(table) != test::file_identity(second / "db" / "000005.ldb"))
        GTEST_SKIP() << "no hard links here";
    const auto time = modification_time(table);
    std::string bytes = test::read_file(table);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    fs::permissions(table, fs::perms::owner_write, fs::perm_options::add);
    {
        std::fstream out(table, std::ios::in | std::ios::out | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    test::set_modification_time(table, time);
    for (const fs::path& snapshot : {first, second})
        EXPECT_EQ(first_changed_file(snapshot, recorded_hashes(root_of, snapshot)),
                  "db/000005.ldb is not as it was made: its bytes changed since")
            << snapshot;

    // The next backup takes the world's own bytes, never the changed copy: its record vouches for the
    // copy only as it was made, and the copy's time was put back, so only the hash can tell; the
    // world's file was never read for it. Here the record still matches size and time, so the copy
    // is shared: a full check of every snapshot names it.
    fs::path third = backup();
    EXPECT_EQ(recorded_hashes(root_of, third).at("db/000005.ldb"), hashes.at("db/000005.ldb"));
}

TEST_F(BackupSharingTest, AFileOfTheSameSizeAndTimeIsSharedOnlyWhereTheEarlierCopysRecordVouchesForIt) {
    fs::path first = backup();
    const fs::path root_of = first.parent_path();
    // The first snapshot's record of the table is lost (an older snapshot, a record cut short).
    SnapshotStore store = read_store(StorePlace{root_of, {}});
    const std::string name = hashes_file_of(store.facts_of(utf8_of(first.filename())));
    FileHashes without = recorded_hashes(root_of, first);
    without.erase("db/000005.ldb");
    write_hashes(root_of, name, without);
    fs::path second = backup();
    EXPECT_NE(test::file_identity(first / "db" / "000005.ldb"), test::file_identity(second / "db" / "000005.ldb"))
        << "copied, not shared: nothing vouched for the earlier copy";
    EXPECT_EQ(test::file_identity(first / "db" / "000003.ldb") == test::file_identity(second / "db" / "000003.ldb"),
              test::file_identity(first / "level.dat") == test::file_identity(second / "level.dat"));
    EXPECT_EQ(recorded_hashes(root_of, second).at("db/000005.ldb").hash,
              content_hash(test::read_file(world() / "db" / "000005.ldb")));
}

}  // namespace
}  // namespace quarn
